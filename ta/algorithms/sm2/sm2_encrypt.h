/*
 * sm2_encrypt.h - SM2 public-key encryption (GB/T 32918.4) and its key
 * derivation function with SM3.
 *
 * Ciphertext layout, m the message length (m + 97 bytes):
 *   0x04 | x1 (32) | y1 (32) | C3 = SM3(x2 || M || y2) (32) | C2 = M ^ t (m)
 * with C1 = (x1, y1) = k * G and (x2, y2) = k * P. All values big-endian.
 * Results are 1 for success and 0 for failure, or one of the two codes
 * below; failures write a trace line unless a contract says otherwise.
 *
 * k and d run through constant-time multiplications (sm2_mul.h), the key
 * stream is combined and tested without branches on its bytes, and the
 * shared point, the key stream and the SM3 records over them are wiped
 * before returning. Lengths are not secret.
 */
#ifndef CRYPTO_ENGINE_SM2_ENCRYPT_H
#define CRYPTO_ENGINE_SM2_ENCRYPT_H

#include <stdint.h>

#include "sm2_result.h"

#define SM2_CIPHER_C1_OFFSET 1
#define SM2_CIPHER_C3_OFFSET 65
#define SM2_CIPHER_C2_OFFSET 97

/* out = the first out_len bytes of SM3(z || ct) || SM3(z || ct + 1) || ...,
 * ct a 32-bit big-endian counter from 1. Returns 0 with the line
 * "invalid parameter, null" when out is null or out_len is not positive. */
int sm2_kdf(const uint8_t *z, int32_t z_len, uint8_t *out, int32_t out_len);

/* Encrypts msg (msg_len bytes) to the public key pub (x || y) with the nonce
 * k into out, of capacity *out_len; on success *out_len = msg_len + 97.
 * Deterministic for a given k. msg may be out + SM2_CIPHER_C2_OFFSET (in
 * place, and then left intact by SM2_ZERO_KEY_STREAM); otherwise it must not
 * overlap out. Fails with:
 *   "invalid parameter, null"      a null pointer or an empty (or negative)
 *                                  message: no key stream exists for it
 *   "ciphertext buffer len error"  capacity below msg_len + 97, or a length
 *                                  whose + 97 does not fit (out untouched)
 *   "S at infinity..."             pub of 64 zero bytes
 *   "public key not on curve"      pub off the curve, or with a coordinate
 *                                  of p or more
 *   no line, 0                     k mod n of 0 (no C1)
 *   SM2_ZERO_KEY_STREAM, SM2_NO_MEMORY (out untouched; a zero key stream
 *                                  may leave C3 and, when msg is not in
 *                                  place, M at C2's place) */
int sm2_encrypt_core(uint8_t *out, uint32_t *out_len, const uint8_t pub[64], const uint8_t k[32], const uint8_t *msg,
                     int32_t msg_len);

/* Decrypts c (c_len bytes, marker byte included and not examined) with the
 * private key priv into out, of capacity *out_len; on success
 * *out_len = c_len - 97. out may be c + SM2_CIPHER_C2_OFFSET (in place);
 * otherwise it must not overlap c. On any failure after the length checks
 * out's first c_len - 97 bytes are zeroed and *out_len is left as it was, so
 * no unverified plaintext escapes. Fails with:
 *   "invalid parameter, null"      a null pointer, or c_len = 97 (an empty
 *                                  plaintext, which encryption never makes)
 *   "plaintext buffer len error"   c_len below 97 or c_len - 97 above the
 *                                  capacity (out untouched)
 *   "not on curve: y^2 == x^3 + ax + b" then "C1 error"   C1 off the curve
 *   "hash error"                   C3 does not match
 *   no line, 0                     priv * C1 is the point at infinity
 *                                  (priv mod n of 0), or the key stream is
 *                                  all zero
 *   SM2_NO_MEMORY */
int sm2_decrypt_core(uint8_t *out, uint32_t *out_len, const uint8_t *c, int32_t c_len, const uint8_t priv[32]);

#endif /* CRYPTO_ENGINE_SM2_ENCRYPT_H */
