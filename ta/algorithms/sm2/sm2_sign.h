/*
 * sm2_sign.h - SM2 key pairs and digital signatures (GB/T 32918.2): the user
 * identity digest Z, the message digest e = SM3(Z || M), signing with a
 * caller-supplied nonce k, and verification.
 *
 * Every entry takes and gives big-endian byte strings: private key 32 bytes,
 * public key 64 bytes (x then y, no marker), signature 64 bytes (r then s),
 * digests 32 bytes. Results are 1 for success, 0 for failure, unless a
 * contract says otherwise.
 *
 * Key derivation and signing run in constant time in the private key and
 * the nonce (sm2_mul_base, sm2_scalar); what becomes public is the public
 * key, r, s and whether the key or nonce is refused. Every copy of d, k,
 * 1 + d and its inverse is wiped before returning. Verification handles
 * public values only and runs in variable time.
 */
#ifndef CRYPTO_ENGINE_SM2_SIGN_H
#define CRYPTO_ENGINE_SM2_SIGN_H

#include <stdint.h>

#include "sm3.h"

/* Longest user identity, in bytes. */
#define SM2_ID_MAX_LEN 32

/* Longest identifier of the identity digest hashed in pieces: its bit length
 * must fit ENTL's 16 bits. */
#define SM2_LONG_ID_MAX_LEN 8191

/* z = SM3(ENTL || id || a || b || Gx || Gy || xa || ya), ENTL = 8 * id_len as
 * 16 bits big-endian. Returns 1, or 0 without writing z when id_len is
 * negative or above SM2_ID_MAX_LEN. */
int sm2_compute_z(const uint8_t *id, int32_t id_len, const uint8_t xa[32], const uint8_t ya[32], uint8_t z[32]);

/* e = SM3(Z || msg), Z for the zero-terminated identity id (its length is
 * measured up to the terminator; id_size plays no part) and the public key
 * (xa, ya). The message is hashed in one TEE_Malloc buffer of msg_len + 32
 * bytes. Returns 1, or 0 when the buffer cannot be obtained, msg_len is
 * negative or too large for that buffer, msg is null with msg_len > 0, or
 * the identity is null or longer than SM2_ID_MAX_LEN. */
int sm2_compute_e(const char *id, uint32_t id_size, const uint8_t xa[32], const uint8_t ya[32], const uint8_t *msg,
                  int32_t msg_len, uint8_t e[32]);

/* Starts z = SM3(ENTL || id || a || b || Gx || Gy || xa || ya) on h for an
 * identifier of id_len bytes (ENTL = 8 * id_len), which the caller then
 * feeds with sm3_hash_absorb before sm2_identity_digest_end. Returns 1, or 0
 * with h untouched when id_len is above SM2_LONG_ID_MAX_LEN. The identifier
 * may hold any bytes, zeros included. */
int sm2_identity_digest_begin(sm3_hash_state *h, uint32_t id_len);

/* Ends the digest sm2_identity_digest_begin started: absorbs the curve
 * constants and the public key pub (xa then ya) and writes z. The record must
 * be initialised again before reuse. */
void sm2_identity_digest_end(sm3_hash_state *h, const uint8_t pub[64], uint8_t z[32]);

/* pub = (d mod n) * G for the private key d (32 bytes, used as drawn: not
 * reduced). Returns 1, or 0 without a usable key when d mod n is 0 or n - 1
 * (such a key could not sign); the caller draws again. */
int sm2_keypair_from_random(uint8_t pub[64], const uint8_t priv[32]);

/* sig = r || s over msg for the private key d and nonce k (32 bytes each).
 * The public key in Z is d * G, derived here: no public key is taken from
 * the caller. Returns 1, or 0 after the trace line "ecdsa_sign error" when
 * the key or nonce is refused (d mod n of 0 or n - 1, k mod n of 0, r = 0,
 * r + k = n, s = 0) or e cannot be computed; sig is then untouched. */
int sm2_sign_message(uint8_t sig[64], const uint8_t *msg, int32_t msg_len, const char *id, uint8_t id_size,
                     const uint8_t priv[32], const uint8_t k[32]);

/* 1 if sig (r || s) is a valid signature of msg under pub, else 0 (also for
 * a pub that sm2_verify_core refuses). sig is read once, so it may lie in
 * memory that another party can change. */
int sm2_verify_message(const uint8_t sig[64], const uint8_t *msg, int32_t msg_len, const char *id, uint8_t id_size,
                       const uint8_t pub[64]);

/* sig = r || s from the private key d, nonce k and digest e (all taken
 * modulo n). Returns 1, or 0 with sig untouched when k mod n is 0, r = 0,
 * r + k = n, d + 1 = 0 mod n or s = 0. */
int sm2_sign_core(uint8_t sig[64], const uint8_t priv[32], const uint8_t k[32], const uint8_t e[32]);

/* sig = r || s from the private key d, nonce k and a digest e the caller
 * formed. Returns 1, or 0 after the trace line "ecdsa_sign error" with sig
 * untouched when d mod n is 0 or n - 1 (keys sm2_sign_message refuses too)
 * or sm2_sign_core refuses k. */
int sm2_sign_digest(uint8_t sig[64], const uint8_t priv[32], const uint8_t k[32], const uint8_t e[32]);

/* 1 if sig (r || s) is valid for e under pub, by s * G + (r + s) * pub. 0
 * for r or s outside [1, n - 1], r + s = n, a pub that is not a point of the
 * curve as sm2_public_key_from_bytes_var takes it (the point at infinity, a
 * point off the curve, a coordinate of p or more), a sum at infinity, or a
 * mismatch, and also when the multiplication's workspace cannot be obtained
 * from the heap (as for the digest's buffer). No trace line. */
int sm2_verify_core(const uint8_t pub[64], const uint8_t e[32], const uint8_t sig[64]);

#endif /* CRYPTO_ENGINE_SM2_SIGN_H */
