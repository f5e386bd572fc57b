/*
 * sm3.cpp - SM3 of GB/T 32905 and HMAC-SM3 (see sm3.h).
 */
#include "sm3.h"

#include "tee_headers.h"

#include "word_access.h"


/* GB/T 32905, 4.1: the initial value IV, words A..H. */
static const uint32_t sm3_initial_value[8] = {
  0x7380166Fu, 0x4914B2B9u, 0x172442D7u, 0xDA8A0600u,
  0xA96F30BCu, 0x163138AAu, 0xE38DEE4Du, 0xB0FB0E4Eu,
};

/* The round constants Tj of GB/T 32905, 4.2: one for rounds 0..15, one for
 * rounds 16..63. */
static const uint32_t sm3_round_constant[2] = { 0x79CC4519u, 0x7A879D8Au };

/* Message padding: a 1 bit, then zeros; at most 64 bytes are ever taken. */
static const uint8_t sm3_padding[SM3_BLOCK_BYTES] = { 0x80 };

static inline uint32_t p0(uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); }
static inline uint32_t p1(uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); }

/* Clears secret-bearing locals before they go out of scope. TEE_MemFill is
 * an external call, so the compiler cannot drop it as a dead store the way
 * it may drop a memset of a dying object. */
static void wipe(void *p, size_t n)
{
  TEE_MemFill(p, 0, n);
}

/* Round j of CF on the registers r = A..H. The two halves of the 64 rounds
 * differ only in the boolean functions and Tj, so each half is its own
 * instantiation without a per-round test. */
template <bool late>
static inline void sm3_round(uint32_t r[8], uint32_t j, uint32_t wj, uint32_t w1j)
{
  const uint32_t a = r[0], b = r[1], c = r[2], d = r[3];
  const uint32_t e = r[4], f = r[5], g = r[6], h = r[7];
  const uint32_t a12 = rotl(a, 12);
  const uint32_t ss1 = rotl(a12 + e + rotl(sm3_round_constant[late], j % 32), 7);
  const uint32_t ss2 = ss1 ^ a12;
  const uint32_t ff = late ? (a & b) | (a & c) | (b & c) : a ^ b ^ c;
  const uint32_t gg = late ? (e & f) | (~e & g) : e ^ f ^ g;
  const uint32_t tt1 = ff + d + ss2 + w1j;
  const uint32_t tt2 = gg + h + ss1 + wj;
  r[3] = c;
  r[2] = rotl(b, 9);
  r[1] = a;
  r[0] = tt1;
  r[7] = g;
  r[6] = rotl(f, 19);
  r[5] = e;
  r[4] = p0(tt2);
}

void sm3_hash_init(sm3_hash_state *state)
{
  state->count_low = 0;
  state->count_high = 0;
  memcpy(state->chain, sm3_initial_value, sizeof(state->chain));
}

void sm3_compress(sm3_hash_state *state, const uint8_t block[64])
{
  uint32_t w[68];
  uint32_t w1[64];
  for (int j = 0; j < 16; j++)
    w[j] = load_be32(block + 4 * j);
  for (int j = 16; j < 68; j++)
    w[j] = p1(w[j - 16] ^ w[j - 9] ^ rotl(w[j - 3], 15)) ^ rotl(w[j - 13], 7) ^ w[j - 6];
  for (int j = 0; j < 64; j++)
    w1[j] = w[j] ^ w[j + 4];

  uint32_t r[8];
  memcpy(r, state->chain, sizeof(r));
  for (uint32_t j = 0; j < 16; j++)
    sm3_round<false>(r, j, w[j], w1[j]);
  for (uint32_t j = 16; j < 64; j++)
    sm3_round<true>(r, j, w[j], w1[j]);
  for (int i = 0; i < 8; i++)
    state->chain[i] ^= r[i];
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
  while (remaining >= SM3_BLOCK_BYTES) {
    sm3_compress(state, data);
    data += SM3_BLOCK_BYTES;
    remaining -= SM3_BLOCK_BYTES;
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

void sm3_keyed_digest(const uint8_t *key, int32_t key_len, const uint8_t *data, int32_t len,
                      uint8_t out[32])
{
  sm3_hash_state state;
  sm3_keyed_init(&state, key, key_len);
  sm3_hash_absorb(&state, data, len);
  sm3_keyed_finalize(&state, out);
  wipe(&state, sizeof(state));
}
