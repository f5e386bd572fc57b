/*
 * sm2_encrypt.cpp - SM2 encryption and decryption, and the KDF both use.
 */
#include "sm2_encrypt.h"

#include "secret_check.h"
#include "sm2_curve.h"
#include "sm2_mul.h"
#include "sm3.h"
#include "tee_headers.h"

/* Key-stream block i (from 0) of z: SM3(z || i + 1), the counter 32 bits
 * big-endian. The SM3 record is wiped. */
static void kdf_block(uint8_t block[32], const uint8_t *z, int32_t z_len, uint32_t i)
{
  const uint32_t counter = i + 1;
  const uint8_t ct[4] = { (uint8_t)(counter >> 24), (uint8_t)(counter >> 16), (uint8_t)(counter >> 8),
                          (uint8_t)counter };
  sm3_hash_state state;
  sm3_hash_init(&state);
  sm3_hash_absorb(&state, z, z_len);
  sm3_hash_absorb(&state, ct, 4);
  sm3_hash_finalize(&state, block);
  TEE_MemFill(&state, 0, sizeof state);
}

int sm2_kdf(const uint8_t *z, int32_t z_len, uint8_t *out, int32_t out_len)
{
  if (out == NULL || out_len <= 0) {
    EMSG_RAW("invalid parameter, null");
    return 0;
  }
  uint8_t block[32];
  for (uint32_t i = 0; out_len > 0; i++) {
    kdf_block(block, z, z_len, i);
    const int32_t n = out_len < 32 ? out_len : 32;
    memcpy(out, block, (size_t)n);
    out += n;
    out_len -= n;
  }
  TEE_MemFill(block, 0, sizeof block);
  return 1;
}

/* out = in ^ t for the key stream t of z (len > 0 bytes), block by block;
 * out may be in. Returns all ones in every bit when t is all zero (an OR
 * over its bytes, no branch on them). */
static uint8_t xor_key_stream(uint8_t *out, const uint8_t *in, int32_t len, const uint8_t z[64])
{
  uint8_t block[32];
  uint8_t any = 0;
  for (uint32_t i = 0; len > 0; i++) {
    kdf_block(block, z, 64, i);
    const int32_t n = len < 32 ? len : 32;
    for (int32_t j = 0; j < n; j++) {
      any |= block[j];
      out[j] = (uint8_t)(in[j] ^ block[j]);
    }
    out += n;
    in += n;
    len -= n;
  }
  TEE_MemFill(block, 0, sizeof block);
  return (uint8_t)(((uint32_t)any - 1) >> 8);
}

/* The helpers below carry noinline: inlined, their points and SM3 records
 * would sit in the cores' frames, above the key stream's SM3 digests (the
 * TA's deepest chain), although they are never live while those run. */

/* xy = k * point for the point as big-endian bytes (coordinates taken
 * modulo p); 1, 0 for the point at infinity, or SM2_NO_MEMORY. */
__attribute__((noinline)) static int multiply_to_bytes(uint8_t xy[64], const uint8_t point[64],
                                                       const uint8_t scalar_be[32])
{
  sm2_scalar k;
  sm2_apoint r;
  sm2_point_from_bytes(&r, point);
  sm2_scalar_set_b32(&k, scalar_be, NULL);
  const int ok = sm2_mul_point(&r, &r, &k);
  SECRET_BECOMES_PUBLIC(&ok, sizeof ok);
  sm2_point_to_bytes(xy, &r);
  TEE_MemFill(&k, 0, sizeof k);
  TEE_MemFill(&r, 0, sizeof r);
  return ok;
}

/* 1 unless k = 0 mod n; the answer is public (a refused nonce). */
__attribute__((noinline)) static int nonce_usable(const uint8_t scalar_be[32])
{
  sm2_scalar k;
  sm2_scalar_set_b32(&k, scalar_be, NULL);
  int usable = !sm2_scalar_is_zero(&k);
  SECRET_BECOMES_PUBLIC(&usable, sizeof usable);
  sm2_scalar_clear(&k);
  return usable;
}

/* C1 = k * G as big-endian bytes; 0 for k = 0 mod n. */
__attribute__((noinline)) static int base_multiple_to_bytes(uint8_t xy[64], const uint8_t scalar_be[32])
{
  sm2_scalar k;
  sm2_apoint r;
  sm2_scalar_set_b32(&k, scalar_be, NULL);
  int ok = sm2_mul_base(&r, &k);
  SECRET_BECOMES_PUBLIC(&ok, sizeof ok);
  sm2_point_to_bytes(xy, &r);
  SECRET_BECOMES_PUBLIC(xy, 64);
  TEE_MemFill(&k, 0, sizeof k);
  TEE_MemFill(&r, 0, sizeof r);
  return ok;
}

/* 1 when pub is a point of the curve (sm2_public_key_from_bytes_var). */
__attribute__((noinline)) static int public_key_on_curve_var(const uint8_t pub[64])
{
  sm2_apoint p;
  return sm2_public_key_from_bytes_var(&p, pub);
}

/* SM3(x2 || m || y2): C3, or its check value u. The record is wiped. */
__attribute__((noinline)) static void hash_x2_m_y2(uint8_t out[32], const uint8_t x2y2[64], const uint8_t *m,
                                                   int32_t len)
{
  sm3_hash_state state;
  sm3_hash_init(&state);
  sm3_hash_absorb(&state, x2y2, 32);
  sm3_hash_absorb(&state, m, len);
  sm3_hash_absorb(&state, x2y2 + 32, 32);
  sm3_hash_finalize(&state, out);
  TEE_MemFill(&state, 0, sizeof state);
}

int sm2_encrypt_core(uint8_t *out, uint32_t *out_len, const uint8_t pub[64], const uint8_t k[32], const uint8_t *msg,
                     int32_t msg_len)
{
  /* An empty message is refused: the KDF has no key stream for it. */
  if (out == NULL || out_len == NULL || pub == NULL || k == NULL || msg == NULL || msg_len <= 0) {
    EMSG_RAW("invalid parameter, null");
    return 0;
  }
  if (msg_len > INT32_MAX - SM2_CIPHER_C2_OFFSET || *out_len < (uint32_t)msg_len + SM2_CIPHER_C2_OFFSET) {
    EMSG_RAW("ciphertext buffer len error");
    return 0;
  }
  /* k = 0 mod n has no C1 (the point at infinity): refused first. */
  if (!nonce_usable(k))
    return 0;
  /* Cofactor 1: S = P. */
  if (sm2_point_bytes_are_zero(pub)) {
    EMSG_RAW("S at infinity...");
    return 0;
  }
  /* Off the curve, P would be multiplied on another curve through it, where
   * its order may be small: k P, hence the key stream, would then take only
   * a few values that anyone can try. */
  if (!public_key_on_curve_var(pub)) {
    EMSG_RAW("public key not on curve");
    return 0;
  }
  uint8_t x2y2[64];
  int res = multiply_to_bytes(x2y2, pub, k);
  if (res == 1) {
    /* C3 first: with msg in place, C2 replaces it. */
    hash_x2_m_y2(out + SM2_CIPHER_C3_OFFSET, x2y2, msg, msg_len);
    uint8_t *c2 = out + SM2_CIPHER_C2_OFFSET;
    uint8_t zero_stream = xor_key_stream(c2, msg, msg_len, x2y2);
    SECRET_BECOMES_PUBLIC(&zero_stream, 1);
    if (zero_stream != 0) {
      /* t = 0 left C2 equal to M, so an in-place message is intact. */
      res = SM2_ZERO_KEY_STREAM;
    } else {
      /* C1 last, straight into place: the point multiplications above run
       * with no copy of it on the stack. */
      out[0] = 0x04;
      base_multiple_to_bytes(out + SM2_CIPHER_C1_OFFSET, k);
      *out_len = (uint32_t)msg_len + SM2_CIPHER_C2_OFFSET;
    }
  }
  TEE_MemFill(x2y2, 0, sizeof x2y2);
  return res;
}

/* The on-curve test of C1, in a frame of its own. */
__attribute__((noinline)) static int c1_on_curve_var(const uint8_t xy[64])
{
  sm2_apoint c1;
  sm2_point_from_bytes(&c1, xy);
  return sm2_point_on_curve_var(&c1);
}

int sm2_decrypt_core(uint8_t *out, uint32_t *out_len, const uint8_t *c, int32_t c_len, const uint8_t priv[32])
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
  if (!c1_on_curve_var(c + SM2_CIPHER_C1_OFFSET)) {
    EMSG_RAW("C1 error");
    return 0;
  }
  uint8_t x2y2[64];
  int res = multiply_to_bytes(x2y2, c + SM2_CIPHER_C1_OFFSET, priv);
  if (res != 1) {
    TEE_MemFill(x2y2, 0, sizeof x2y2);
    return res;
  }
  uint8_t zero_stream = xor_key_stream(out, c + SM2_CIPHER_C2_OFFSET, mlen, x2y2);
  SECRET_BECOMES_PUBLIC(&zero_stream, 1);
  int ok = zero_stream == 0;
  if (ok) {
    uint8_t u[32];
    hash_x2_m_y2(u, x2y2, out, mlen);
    uint8_t diff = 0;
    for (int i = 0; i < 32; i++)
      diff |= u[i] ^ c[SM2_CIPHER_C3_OFFSET + i];
    SECRET_BECOMES_PUBLIC(&diff, 1);
    if (diff != 0) {
      EMSG_RAW("hash error");
      ok = 0;
    }
  }
  TEE_MemFill(x2y2, 0, sizeof x2y2);
  if (!ok) {
    /* The key stream, or the unverified plaintext, goes. */
    TEE_MemFill(out, 0, (size_t)mlen);
    return 0;
  }
  *out_len = (uint32_t)mlen;
  return 1;
}
