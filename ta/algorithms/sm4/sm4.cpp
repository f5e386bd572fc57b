/*
 * sm4.cpp - SM4 of GB/T 32907, ECB and CBC (see sm4.h).
 */
#include "sm4.h"

#include "tee_headers.h"

#include "sm4_serial.h"
#include "sm4_sliced.h"
#include "word_access.h"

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

/* T' = L'(tau(x)), the key-schedule transform; tau by logic, so that no
 * lookup depends on the key. */
static inline uint32_t key_transform(uint32_t x)
{
  const uint32_t b = sm4_sliced_tau(x);
  return b ^ rotl(b, 13) ^ rotl(b, 23);
}

void sm4_expand_key(uint32_t rk[32], const uint8_t key[16])
{
  uint32_t k[4];
  for (int i = 0; i < 4; i++)
    k[i] = load_be32(key + 4 * i) ^ sm4_fk[i];
  /* k holds K(i)..K(i+3) as a ring: K(i+4) replaces K(i) in slot i % 4. */
  for (int i = 0; i < 32; i++) {
    const uint32_t next = k[i % 4] ^ key_transform(k[(i + 1) % 4] ^ k[(i + 2) % 4] ^ k[(i + 3) % 4] ^ sm4_ck[i]);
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

void sm4_crypt_block(const uint32_t rk[32], const uint8_t in[16], uint8_t out[16])
{
  uint8_t zero_chain[16] = {};
  sm4_serial_chained(rk, 16, zero_chain, in, out);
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

static void sm4_cbc_decrypt(const uint32_t rk[32], int32_t len, uint8_t iv[16], const uint8_t *in, uint8_t *out)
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

void sm4_cbc_crypt(const sm4_key_schedule *schedule, int32_t direction, int32_t len, uint8_t iv[16], const uint8_t *in,
                   uint8_t *out)
{
  if (direction == SM4_DIRECTION_ENCRYPT)
    sm4_serial_chained(schedule->round_keys, len, iv, in, out);
  else
    sm4_cbc_decrypt(schedule->round_keys, len, iv, in, out);
}
