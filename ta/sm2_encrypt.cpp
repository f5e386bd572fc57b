/*
 * sm2_encrypt.cpp - SM2 encryption and decryption, and the KDF both use.
 */
#include "sm2_encrypt.h"

#include "sm2_curve.h"
#include "sm3.h"
#include "tee_headers.h"
#include "u256.h"


int sm2_kdf(const uint8_t *z, int32_t z_len, uint8_t *out, int32_t out_len)
{
  if (out == NULL || out_len <= 0) {
    EMSG_RAW("invalid parameter, null");
    return 0;
  }
  uint32_t counter = 1;
  uint8_t block[32];
  sm3_hash_state state;
  for (;;) {
    uint8_t ct[4] = {(uint8_t)(counter >> 24), (uint8_t)(counter >> 16), (uint8_t)(counter >> 8),
                     (uint8_t)counter};
    sm3_hash_init(&state);
    sm3_hash_absorb(&state, z, z_len);
    sm3_hash_absorb(&state, ct, 4);
    sm3_hash_finalize(&state, block);
    if (out_len <= 32) {
      memcpy(out, block, (size_t)out_len);
      break;
    }
    memcpy(out, block, 32);
    out += 32;
    out_len -= 32;
    counter++;
  }
  memset(block, 0, sizeof block);
  return 1;
}

/* The helpers below carry noinline: inlined, their point and SM3 record
 * would sit in sm2_encrypt_core's frame, above the key stream's SM3 digests
 * (the TA's deepest chain), although they are never live while the KDF
 * runs. */

/* k * point, as the 64 bytes x || y big-endian. */
__attribute__((noinline)) static int multiply_to_bytes(uint8_t xy[64], const sm2_point *point, const uint8_t scalar_be[32])
{
  u256 k;
  sm2_point r;
  u256_from_be_bytes(k, scalar_be);
  if (!sm2_scalar_mul(&r, point, k))
    return 0;
  u256_to_be_bytes(xy, r.x);
  u256_to_be_bytes(xy + 32, r.y);
  return 1;
}

static int all_zero(const uint8_t *t, int32_t len)
{
  uint8_t any = 0;
  for (int32_t i = 0; i < len; i++)
    any |= t[i];
  return any == 0;
}

/* SM3(x2 || m || y2): C3, or its check value u. */
__attribute__((noinline)) static void hash_x2_m_y2(uint8_t out[32], const uint8_t x2y2[64], const uint8_t *m, int32_t len)
{
  sm3_hash_state state;
  sm3_hash_init(&state);
  sm3_hash_absorb(&state, x2y2, 32);
  sm3_hash_absorb(&state, m, len);
  sm3_hash_absorb(&state, x2y2 + 32, 32);
  sm3_hash_finalize(&state, out);
}

int sm2_encrypt_core(uint8_t *out, uint32_t *out_len, const uint8_t pub[64], const uint8_t k[32],
                     const uint8_t *msg, int32_t msg_len)
{
  /* An empty message is refused: the KDF has no key stream for it. */
  if (out == NULL || out_len == NULL || pub == NULL || k == NULL || msg == NULL || msg_len <= 0) {
    EMSG_RAW("invalid parameter, null");
    return 0;
  }
  if (msg_len > INT32_MAX - SM2_CIPHER_C2_OFFSET ||
      *out_len < (uint32_t)msg_len + SM2_CIPHER_C2_OFFSET) {
    EMSG_RAW("ciphertext buffer len error");
    return 0;
  }
  uint8_t c1[64];
  if (!multiply_to_bytes(c1, &sm2_curve.g, k))
    return 0;
  sm2_point p;
  u256_from_be_bytes(p.x, pub);
  u256_from_be_bytes(p.y, pub + 32);
  /* Cofactor 1: S = P. */
  if (sm2_point_is_zero(&p)) {
    EMSG_RAW("S at infinity...");
    return 0;
  }
  uint8_t x2y2[64];
  if (!multiply_to_bytes(x2y2, &p, k))
    return 0;

  /* The key stream goes where C2 will be: a message may be thousands of
   * bytes, far more than the stack can hold. */
  uint8_t *c2 = out + SM2_CIPHER_C2_OFFSET;
  sm2_kdf(x2y2, 64, c2, msg_len);
  if (all_zero(c2, msg_len))
    return 0;
  for (int32_t i = 0; i < msg_len; i++)
    c2[i] ^= msg[i];
  hash_x2_m_y2(out + SM2_CIPHER_C3_OFFSET, x2y2, msg, msg_len);
  out[0] = 0x04;
  memcpy(out + SM2_CIPHER_C1_OFFSET, c1, 64);
  *out_len = (uint32_t)msg_len + SM2_CIPHER_C2_OFFSET;
  memset(x2y2, 0, sizeof x2y2);
  return 1;
}

int sm2_decrypt_core(uint8_t *out, uint32_t *out_len, const uint8_t *c, int32_t c_len,
                     const uint8_t priv[32])
{
  if (out_len == NULL || c == NULL || priv == NULL) {
    EMSG_RAW("invalid parameter, null");
    return 0;
  }
  if (c_len < SM2_CIPHER_C2_OFFSET || (uint32_t)(c_len - SM2_CIPHER_C2_OFFSET) > *out_len) {
    EMSG_RAW("plaintext buffer len error");
    return 0;
  }
  int32_t mlen = c_len - SM2_CIPHER_C2_OFFSET;
  if (out == NULL || mlen == 0) {
    EMSG_RAW("invalid parameter, null");
    return 0;
  }
  sm2_point c1;
  u256_from_be_bytes(c1.x, c + SM2_CIPHER_C1_OFFSET);
  u256_from_be_bytes(c1.y, c + SM2_CIPHER_C1_OFFSET + 32);
  if (!sm2_point_on_curve(&c1)) {
    EMSG_RAW("C1 error");
    return 0;
  }
  uint8_t x2y2[64];
  if (!multiply_to_bytes(x2y2, &c1, priv))
    return 0;

  /* The key stream is derived in the caller's output and turned into M'
   * there; it is wiped again unless C3 confirms it. */
  sm2_kdf(x2y2, 64, out, mlen);
  int ok = !all_zero(out, mlen);
  if (ok) {
    const uint8_t *c2 = c + SM2_CIPHER_C2_OFFSET;
    for (int32_t i = 0; i < mlen; i++)
      out[i] ^= c2[i];
    uint8_t u[32];
    hash_x2_m_y2(u, x2y2, out, mlen);
    uint8_t diff = 0;
    for (int i = 0; i < 32; i++)
      diff |= u[i] ^ c[SM2_CIPHER_C3_OFFSET + i];
    if (diff != 0) {
      EMSG_RAW("hash error");
      ok = 0;
    }
  }
  memset(x2y2, 0, sizeof x2y2);
  if (!ok) {
    memset(out, 0, (size_t)mlen);
    return 0;
  }
  *out_len = (uint32_t)mlen;
  return 1;
}
