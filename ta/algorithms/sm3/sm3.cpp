/*
 * sm3.cpp - SM3 of GB/T 32905 and HMAC-SM3 (see sm3.h).
 */
#include "sm3.h"

#include "tee_headers.h"

#include "word_access.h"

/* GB/T 32905, 4.1: the initial value IV, words A..H. */
static const uint32_t sm3_initial_value[8] = {
  0x7380166Fu, 0x4914B2B9u, 0x172442D7u, 0xDA8A0600u, 0xA96F30BCu, 0x163138AAu, 0xE38DEE4Du, 0xB0FB0E4Eu,
};

/* The round constants of GB/T 32905, 4.2, already rotated as round j uses
 * them: Tj <<< (j mod 32), with Tj = 0x79CC4519 for rounds 0..15 and
 * 0x7A879D8A for rounds 16..63. */
static const uint32_t sm3_rotated_constant[64] = {
  0x79cc4519u, 0xf3988a32u, 0xe7311465u, 0xce6228cbu, 0x9cc45197u, 0x3988a32fu, 0x7311465eu, 0xe6228cbcu,
  0xcc451979u, 0x988a32f3u, 0x311465e7u, 0x6228cbceu, 0xc451979cu, 0x88a32f39u, 0x11465e73u, 0x228cbce6u,
  0x9d8a7a87u, 0x3b14f50fu, 0x7629ea1eu, 0xec53d43cu, 0xd8a7a879u, 0xb14f50f3u, 0x629ea1e7u, 0xc53d43ceu,
  0x8a7a879du, 0x14f50f3bu, 0x29ea1e76u, 0x53d43cecu, 0xa7a879d8u, 0x4f50f3b1u, 0x9ea1e762u, 0x3d43cec5u,
  0x7a879d8au, 0xf50f3b14u, 0xea1e7629u, 0xd43cec53u, 0xa879d8a7u, 0x50f3b14fu, 0xa1e7629eu, 0x43cec53du,
  0x879d8a7au, 0x0f3b14f5u, 0x1e7629eau, 0x3cec53d4u, 0x79d8a7a8u, 0xf3b14f50u, 0xe7629ea1u, 0xcec53d43u,
  0x9d8a7a87u, 0x3b14f50fu, 0x7629ea1eu, 0xec53d43cu, 0xd8a7a879u, 0xb14f50f3u, 0x629ea1e7u, 0xc53d43ceu,
  0x8a7a879du, 0x14f50f3bu, 0x29ea1e76u, 0x53d43cecu, 0xa7a879d8u, 0x4f50f3b1u, 0x9ea1e762u, 0x3d43cec5u,
};

/* Message padding: a 1 bit, then zeros; at most 64 bytes are ever taken. */
static const uint8_t sm3_padding[SM3_BLOCK_BYTES] = { 0x80 };

/* P0(x) = x ^ (x <<< 9) ^ (x <<< 17) and P1(x) = x ^ (x <<< 15) ^
 * (x <<< 23), written as x ^ ((x ^ (x <<< 8)) <<< r): the same two
 * rotations, but the second one works on a value needed nowhere else, which
 * saves a register copy where a rotation overwrites its operand. */
static inline uint32_t p0(uint32_t x)
{
  return x ^ rotl(x ^ rotl(x, 8), 9);
}
static inline uint32_t p1(uint32_t x)
{
  return x ^ rotl(x ^ rotl(x, 8), 15);
}

/* Clears secret-bearing locals before they go out of scope. TEE_MemFill is
 * an external call, so the compiler cannot drop it as a dead store the way
 * it may drop a memset of a dying object. */
static void wipe(void *p, size_t n)
{
  TEE_MemFill(p, 0, n);
}

/* One round of CF. The registers are not moved: the caller renames them
 * instead, so after the round (a, b, c, d, e, f, g, h) of the standard are
 * (d, a, b, c, h, e, f, g) of this call. The two halves of the 64 rounds
 * differ only in the boolean functions, so each half is its own
 * instantiation without a per-round test. */
template <bool late>
__attribute__((always_inline)) static inline void sm3_round(uint32_t a, uint32_t &b, uint32_t c, uint32_t &d,
                                                            uint32_t e, uint32_t &f, uint32_t g, uint32_t &h,
                                                            uint32_t tj, uint32_t wj, uint32_t w1j)
{
  /* The sums are ordered so that the values of the previous round (a, e)
   * come in last: e, which passes through P0, is the latest of all. */
  const uint32_t a12 = rotl(a, 12);
  const uint32_t ss1 = rotl((a12 + tj) + e, 7);
  const uint32_t ss2 = ss1 ^ a12;
  const uint32_t ff = late ? (a & b) | ((a | b) & c) : a ^ b ^ c;
  const uint32_t gg = late ? ((f ^ g) & e) ^ g : e ^ f ^ g;
  d = ((d + w1j) + ff) + ss2;
  h = p0(((h + wj) + gg) + ss1);
  b = rotl(b, 9);
  f = rotl(f, 19);
}

/* W(j) of the message expansion, from the 16 words before it in the ring w
 * (index j mod 16). */
static inline uint32_t sm3_expand(const uint32_t w[16], uint32_t j)
{
  return p1(w[j & 15] ^ w[(j - 9) & 15] ^ rotl(w[(j - 3) & 15], 15)) ^ rotl(w[(j - 13) & 15], 7) ^ w[(j - 6) & 15];
}

/* Round k of a group of sixteen, with the expansion run four words ahead:
 * round k needs W(k) and W'(k) = W(k) ^ W(k + 4), so W(k + 4) replaces
 * W(k - 12) in the ring just before it, one word a round (in the first
 * group from round 12 on, where W(16) is due). A group starts at a multiple
 * of 16 rounds, so k, a template argument, makes every index into the ring
 * a constant; t holds the group's sixteen round constants. */
template <bool late, uint32_t k>
__attribute__((always_inline)) static inline void sm3_step(uint32_t a, uint32_t &b, uint32_t c, uint32_t &d, uint32_t e,
                                                           uint32_t &f, uint32_t g, uint32_t &h, uint32_t w[16],
                                                           const uint32_t t[16])
{
  if (late || k >= 12)
    w[(k + 4) & 15] = sm3_expand(w, k + 4);
  sm3_round<late>(a, b, c, d, e, f, g, h, t[k], w[k], w[k] ^ w[(k + 4) & 15]);
}

/* Rounds k..k+3 of a group; four renamings bring every register back to its
 * own name. */
template <bool late, uint32_t k>
__attribute__((always_inline)) static inline void sm3_four_rounds(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d,
                                                                  uint32_t &e, uint32_t &f, uint32_t &g, uint32_t &h,
                                                                  uint32_t w[16], const uint32_t t[16])
{
  sm3_step<late, k>(a, b, c, d, e, f, g, h, w, t);
  sm3_step<late, k + 1>(d, a, b, c, h, e, f, g, w, t);
  sm3_step<late, k + 2>(c, d, a, b, g, h, e, f, w, t);
  sm3_step<late, k + 3>(b, c, d, a, f, g, h, e, w, t);
}

/* Sixteen rounds: one turn of the ring. */
template <bool late>
__attribute__((always_inline)) static inline void sm3_sixteen_rounds(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d,
                                                                     uint32_t &e, uint32_t &f, uint32_t &g, uint32_t &h,
                                                                     uint32_t w[16], const uint32_t t[16])
{
  sm3_four_rounds<late, 0>(a, b, c, d, e, f, g, h, w, t);
  sm3_four_rounds<late, 4>(a, b, c, d, e, f, g, h, w, t);
  sm3_four_rounds<late, 8>(a, b, c, d, e, f, g, h, w, t);
  sm3_four_rounds<late, 12>(a, b, c, d, e, f, g, h, w, t);
}

void sm3_hash_init(sm3_hash_state *state)
{
  state->count_low = 0;
  state->count_high = 0;
  memcpy(state->chain, sm3_initial_value, sizeof(state->chain));
}

/* CF over nblocks consecutive 64-byte blocks; the chaining value stays in
 * registers from one block to the next. Rounds 16..63 are one loop over
 * three groups of sixteen rather than unrolled: the function is half the
 * size, small enough for the processor's decoded-instruction cache to hold
 * whole. Everything
 * the loop calls is inlined: at -Os GCC would otherwise call P0, P1 and the
 * expansion, a call and a return around what AArch64 does in two or three
 * instructions. */
__attribute__((flatten)) static void sm3_compress_blocks(uint32_t chain[8], const uint8_t *blocks, uint32_t nblocks)
{
  uint32_t v0 = chain[0], v1 = chain[1], v2 = chain[2], v3 = chain[3];
  uint32_t v4 = chain[4], v5 = chain[5], v6 = chain[6], v7 = chain[7];
  /* The message expansion runs beside the rounds in a ring of 16 words:
   * W(j) replaces W(j - 16) four rounds before round j reads it. */
  uint32_t w[16];
  for (; nblocks > 0; nblocks--, blocks += SM3_BLOCK_BYTES) {
    for (int j = 0; j < 16; j++)
      w[j] = load_be32(blocks + 4 * j);
    uint32_t a = v0, b = v1, c = v2, d = v3, e = v4, f = v5, g = v6, h = v7;
    sm3_sixteen_rounds<false>(a, b, c, d, e, f, g, h, w, sm3_rotated_constant);
    for (uint32_t group = 1; group < 4; group++)
      sm3_sixteen_rounds<true>(a, b, c, d, e, f, g, h, w, sm3_rotated_constant + 16 * group);
    v0 ^= a;
    v1 ^= b;
    v2 ^= c;
    v3 ^= d;
    v4 ^= e;
    v5 ^= f;
    v6 ^= g;
    v7 ^= h;
  }
  /* A block can be secret (the shared point, in SM2 encryption's key
   * derivation and check value), and the ring holds its words: wiped once
   * all blocks are done, by volatile stores, which the compiler keeps as it
   * keeps wipe()'s call, without a call below the deepest chains. */
  volatile uint32_t *ring = w;
  for (int j = 0; j < 16; j++)
    ring[j] = 0;
  chain[0] = v0;
  chain[1] = v1;
  chain[2] = v2;
  chain[3] = v3;
  chain[4] = v4;
  chain[5] = v5;
  chain[6] = v6;
  chain[7] = v7;
}

void sm3_compress(sm3_hash_state *state, const uint8_t block[64])
{
  sm3_compress_blocks(state->chain, block, 1);
}

void sm3_hash_absorb(sm3_hash_state *state, const uint8_t *data, int32_t len)
{
  if (len <= 0)
    return;
  uint32_t remaining = (uint32_t)len;
  uint32_t used = state->count_low % SM3_BLOCK_BYTES;
  const uint32_t room = SM3_BLOCK_BYTES - used;

  state->count_low += remaining;
  if (state->count_low < remaining)
    state->count_high++;

  if (used != 0 && remaining >= room) {
    memcpy(state->pending + used, data, room);
    sm3_compress(state, state->pending);
    data += room;
    remaining -= room;
    used = 0;
  }
  /* Whole blocks are compressed where they lie: no copy through pending. */
  if (remaining >= SM3_BLOCK_BYTES) {
    const uint32_t nblocks = remaining / SM3_BLOCK_BYTES;
    sm3_compress_blocks(state->chain, data, nblocks);
    data += nblocks * SM3_BLOCK_BYTES;
    remaining -= nblocks * SM3_BLOCK_BYTES;
  }
  if (remaining > 0)
    memcpy(state->pending + used, data, remaining);
}

void sm3_hash_finalize(sm3_hash_state *state, uint8_t out[32])
{
  /* The bit length is taken before the padding advances the counters. */
  uint8_t length_block[8];
  store_be32(length_block, (state->count_high << 3) | (state->count_low >> 29));
  store_be32(length_block + 4, state->count_low << 3);

  const uint32_t used = state->count_low % SM3_BLOCK_BYTES;
  const uint32_t pad_len = used < 56 ? 56 - used : 120 - used;
  sm3_hash_absorb(state, sm3_padding, (int32_t)pad_len);
  sm3_hash_absorb(state, length_block, (int32_t)sizeof(length_block));

  for (int i = 0; i < 8; i++)
    store_be32(out + 4 * i, state->chain[i]);
}

void sm3_digest(const uint8_t *data, int32_t len, uint8_t out[32])
{
  sm3_hash_state state;
  sm3_hash_init(&state);
  sm3_hash_absorb(&state, data, len);
  sm3_hash_finalize(&state, out);
  wipe(&state, sizeof(state));
}

void sm3_keyed_init(sm3_hash_state *state, const uint8_t *key, int32_t key_len)
{
  /* A key longer than a block is replaced by its digest (HMAC, RFC 2104). */
  uint8_t key_digest[SM3_DIGEST_BYTES];
  if (key_len > SM3_BLOCK_BYTES) {
    sm3_digest(key, key_len, key_digest);
    key = key_digest;
    key_len = SM3_DIGEST_BYTES;
  }
  memset(state->inner_pad, 0x36, sizeof(state->inner_pad));
  memset(state->outer_pad, 0x5C, sizeof(state->outer_pad));
  for (int32_t i = 0; i < key_len; i++) {
    state->inner_pad[i] ^= key[i];
    state->outer_pad[i] ^= key[i];
  }
  sm3_hash_init(state);
  sm3_hash_absorb(state, state->inner_pad, SM3_BLOCK_BYTES);
  wipe(key_digest, sizeof(key_digest));
}

void sm3_keyed_finalize(sm3_hash_state *state, uint8_t out[32])
{
  uint8_t inner[SM3_DIGEST_BYTES];
  sm3_hash_finalize(state, inner);
  sm3_hash_init(state);
  sm3_hash_absorb(state, state->outer_pad, SM3_BLOCK_BYTES);
  sm3_hash_absorb(state, inner, SM3_DIGEST_BYTES);
  sm3_hash_finalize(state, out);
  wipe(inner, sizeof(inner));
}

void sm3_keyed_digest(const uint8_t *key, int32_t key_len, const uint8_t *data, int32_t len, uint8_t out[32])
{
  sm3_hash_state state;
  sm3_keyed_init(&state, key, key_len);
  sm3_hash_absorb(&state, data, len);
  sm3_keyed_finalize(&state, out);
  wipe(&state, sizeof(state));
}
