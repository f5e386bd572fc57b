/*
 * sm4.cpp - SM4 of GB/T 32907, ECB and CBC (see sm4.h).
 */
#include "sm4.h"

#include "tee_headers.h"

#include "sm4_sliced.h"
#include "word_access.h"

/* GB/T 32907, 6.2: the S-box, indexed by the input byte. */
static constexpr uint8_t sm4_sbox[256] = {
  0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
  0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
  0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
  0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
  0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
  0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
  0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
  0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
  0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
  0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
  0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
  0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
  0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
  0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
  0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
  0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

/* GB/T 32907, 7.3: the system parameter FK. */
static const uint32_t sm4_fk[4] = { 0xa3b1bac6u, 0x56aa3350u, 0x677d9197u, 0xb27022dcu };

/* GB/T 32907, 7.3: the fixed parameters CK0..CK31; byte j of CKi (most
 * significant first) is (4i + j) * 7 mod 256. */
static const uint32_t sm4_ck[32] = {
  0x00070e15u, 0x1c232a31u, 0x383f464du, 0x545b6269u, 0x70777e85u, 0x8c939aa1u, 0xa8afb6bdu, 0xc4cbd2d9u,
  0xe0e7eef5u, 0xfc030a11u, 0x181f262du, 0x343b4249u, 0x50575e65u, 0x6c737a81u, 0x888f969du, 0xa4abb2b9u,
  0xc0c7ced5u, 0xdce3eaf1u, 0xf8ff060du, 0x141b2229u, 0x30373e45u, 0x4c535a61u, 0x686f767du, 0x848b9299u,
  0xa0a7aeb5u, 0xbcc3cad1u, 0xd8dfe6edu, 0xf4fb0209u, 0x10171e25u, 0x2c333a41u, 0x484f565du, 0x646b7279u,
};

/* L of the round transform T = L(tau(x)). */
static constexpr uint32_t linear_transform(uint32_t b)
{
  return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
}

/* T' = L'(tau(x)), the key-schedule transform; tau by logic, so that no
 * lookup depends on the key. */
static inline uint32_t key_transform(uint32_t x)
{
  const uint32_t b = sm4_sliced_tau(x);
  return b ^ rotl(b, 13) ^ rotl(b, 23);
}

/* The round transform as four lookups: L is linear over XOR, so
 * T(x) = L(S(x3) << 24) ^ L(S(x2) << 16) ^ L(S(x1) << 8) ^ L(S(x0)) for the
 * bytes x3..x0 of x, most significant first, and row k of the table holds
 * L(S(v) << (24 - 8k)) for every byte v. Built by the compiler from the
 * S-box; 4 KiB of read-only data. */
struct sm4_round_table {
  uint32_t row[4][256];
};

static constexpr sm4_round_table make_round_table()
{
  sm4_round_table t{};
  for (int k = 0; k < 4; k++)
    for (int v = 0; v < 256; v++)
      t.row[k][v] = linear_transform((uint32_t)sm4_sbox[v] << (24 - 8 * k));
  return t;
}

static constexpr sm4_round_table sm4_round_lookup = make_round_table();

/* T(x) = L(tau(x)), the round transform. */
static inline uint32_t round_transform(uint32_t x)
{
  return sm4_round_lookup.row[0][x >> 24] ^ sm4_round_lookup.row[1][(x >> 16) & 0xff] ^
         sm4_round_lookup.row[2][(x >> 8) & 0xff] ^ sm4_round_lookup.row[3][x & 0xff];
}

void sm4_expand_key(uint32_t rk[32], const uint8_t key[16])
{
  uint32_t k[4];
  for (int i = 0; i < 4; i++)
    k[i] = load_be32(key + 4 * i) ^ sm4_fk[i];
  /* k holds K(i)..K(i+3) as a ring: K(i+4) replaces K(i) in slot i % 4. */
  for (int i = 0; i < 32; i++) {
    const uint32_t next =
        k[i % 4] ^ key_transform(k[(i + 1) % 4] ^ k[(i + 2) % 4] ^ k[(i + 3) % 4] ^ sm4_ck[i]);
    k[i % 4] = next;
    rk[i] = next;
  }
}

void sm4_set_encrypt_key(sm4_key_schedule *schedule, const uint8_t key[16])
{
  schedule->direction = SM4_DIRECTION_ENCRYPT;
  sm4_expand_key(schedule->round_keys, key);
}

void sm4_set_decrypt_key(sm4_key_schedule *schedule, const uint8_t key[16])
{
  schedule->direction = SM4_DIRECTION_DECRYPT;
  sm4_expand_key(schedule->round_keys, key);
  for (int i = 0; i < 16; i++) {
    const uint32_t t = schedule->round_keys[i];
    schedule->round_keys[i] = schedule->round_keys[31 - i];
    schedule->round_keys[31 - i] = t;
  }
}

/* The 32 rounds on the words x[0..3] of one block; afterwards x[i] holds
 * X(32 + i). In each round the XOR of the two older words is formed apart
 * from the newest one, which shortens the chain from round to round. */
static inline void sm4_rounds(const uint32_t rk[32], uint32_t &x0, uint32_t &x1, uint32_t &x2, uint32_t &x3)
{
  for (int i = 0; i < 32; i += 4) {
    x0 ^= round_transform((x1 ^ x2) ^ (x3 ^ rk[i]));
    x1 ^= round_transform((x2 ^ x3) ^ (x0 ^ rk[i + 1]));
    x2 ^= round_transform((x3 ^ x0) ^ (x1 ^ rk[i + 2]));
    x3 ^= round_transform((x0 ^ x1) ^ (x2 ^ rk[i + 3]));
  }
}

static inline void load_block(uint32_t x[4], const uint8_t *in)
{
  for (int i = 0; i < 4; i++)
    x[i] = load_be32(in + 4 * i);
}

/* R: the output is X35, X34, X33, X32. */
static inline void store_block(uint8_t *out, const uint32_t x[4])
{
  for (int i = 0; i < 4; i++)
    store_be32(out + 4 * i, x[3 - i]);
}

void sm4_crypt_block(const uint32_t rk[32], const uint8_t in[16], uint8_t out[16])
{
  /* All four words are read before out is written, so in may be out. */
  uint32_t x[4];
  load_block(x, in);
  sm4_rounds(rk, x[0], x[1], x[2], x[3]);
  store_block(out, x);
}

void sm4_ecb_crypt(const sm4_key_schedule *schedule, int32_t len, const uint8_t *in, uint8_t *out)
{
  for (int32_t off = 0; len - off >= 16;) {
    const int32_t blocks = (len - off) / 16;
    const int32_t n = blocks < SM4_SLICED_BLOCKS ? blocks : SM4_SLICED_BLOCKS;
    sm4_sliced_blocks(schedule->round_keys, n, in + off, out + off, nullptr);
    off += 16 * n;
  }
}

static void sm4_cbc_encrypt(const uint32_t rk[32], int32_t len, uint8_t iv[16], const uint8_t *in,
                            uint8_t *out)
{
  /* The chain is one block long: each block waits for the one before. */
  uint32_t x[4];
  load_block(x, iv);
  for (int32_t off = 0; len - off >= 16; off += 16) {
    /* x holds the previous ciphertext block in reading order. */
    uint32_t y[4];
    load_block(y, in + off);
    uint32_t x0 = x[0] ^ y[0], x1 = x[1] ^ y[1], x2 = x[2] ^ y[2], x3 = x[3] ^ y[3];
    sm4_rounds(rk, x0, x1, x2, x3);
    x[0] = x3;
    x[1] = x2;
    x[2] = x1;
    x[3] = x0;
    for (int i = 0; i < 4; i++)
      store_be32(out + off + 4 * i, x[i]);
  }
  for (int i = 0; i < 4; i++)
    store_be32(iv + 4 * i, x[i]);
}

static void sm4_cbc_decrypt(const uint32_t rk[32], int32_t len, uint8_t iv[16], const uint8_t *in,
                            uint8_t *out)
{
  /* The blocks decrypt independently, up to 32 at once; each output is
   * XORed with the ciphertext block before it. The last ciphertext block of
   * a batch is kept before the batch may overwrite it (in place). */
  uint8_t chain[16];
  memcpy(chain, iv, 16);
  for (int32_t off = 0; len - off >= 16;) {
    const int32_t blocks = (len - off) / 16;
    const int32_t n = blocks < SM4_SLICED_BLOCKS ? blocks : SM4_SLICED_BLOCKS;
    uint8_t last[16];
    memcpy(last, in + off + 16 * (n - 1), 16);
    sm4_sliced_blocks(rk, n, in + off, out + off, chain);
    memcpy(chain, last, 16);
    off += 16 * n;
  }
  memcpy(iv, chain, 16);
}

void sm4_cbc_crypt(const sm4_key_schedule *schedule, int32_t direction, int32_t len, uint8_t iv[16],
                   const uint8_t *in, uint8_t *out)
{
  if (direction == SM4_DIRECTION_ENCRYPT)
    sm4_cbc_encrypt(schedule->round_keys, len, iv, in, out);
  else
    sm4_cbc_decrypt(schedule->round_keys, len, iv, in, out);
}
