/*
 * sm2_glue.h - the layer between the SM2 command handlers and the SM2
 * modules: draws the random values, adapts the wire formats and maps the
 * modules' results (1, 0 and the named failures of sm2_result.h) to TEE
 * results.
 *
 * Keys, signatures and points are big-endian byte strings without a marker
 * byte. Random private keys and nonces are used as drawn (32 bytes, not
 * reduced). pkey_sm2_sign and pkey_sm2_verify use the empty distinguishing
 * identifier; the _with_id forms take the caller's, and the _digest forms a
 * digest e = SM3(Z || M) the caller formed. Secret values drawn here are wiped before returning. Every
 * heap buffer taken here is released before returning, on every path.
 * Whether the underlying arithmetic runs in constant time is the SM2
 * modules' contract; lengths are not secret.
 */
#ifndef CRYPTO_ENGINE_SM2_GLUE_H
#define CRYPTO_ENGINE_SM2_GLUE_H

#include "tee_headers.h"

#include "crypto_engine_ta.h"

/* Draws a private key into priv and writes pub = priv·G.
 * TEE_ERROR_GENERIC (outputs not to be used) when the SM2 module refuses the
 * drawn value; the draw is not repeated. */
TEE_Result pkey_sm2_gen_key(uint8_t pub[SM2_PUBKEY_SIZE], uint8_t priv[SM2_PRIVKEY_SIZE]);

/* Signs len bytes of msg with priv and a fresh random nonce into sig (r || s).
 * The public key in the identity digest is derived from priv.
 * TEE_ERROR_BAD_PARAMETERS when len + 32 does not fit a signed 32-bit length;
 * TEE_ERROR_GENERIC when signing fails (sig not written). */
TEE_Result pkey_sm2_sign(const uint8_t priv[SM2_PRIVKEY_SIZE], const uint8_t *msg, uint32_t len,
                         uint8_t sig[SM2_SIGNATURE_SIZE]);

/* TEE_SUCCESS when sig is a valid signature of msg under pub,
 * TEE_ERROR_SIGNATURE_INVALID when it is not (also when pub is not a point
 * of the curve), TEE_ERROR_BAD_PARAMETERS for the lengths pkey_sm2_sign
 * refuses. */
TEE_Result pkey_sm2_verify(const uint8_t pub[SM2_PUBKEY_SIZE], const uint8_t *msg, uint32_t len,
                           const uint8_t sig[SM2_SIGNATURE_SIZE]);

/* Signs len bytes of msg under the identifier id (id_len bytes, 0 to
 * SM2_LONG_ID_MAX_LEN) with priv and a fresh random nonce into sig. The
 * public key in the identity digest is derived from priv. id and msg may lie
 * in shared memory: they are read once, a block at a time into TA memory, as
 * they are hashed, so no heap is needed and msg may have any length.
 * TEE_ERROR_BAD_PARAMETERS for a longer identifier; TEE_ERROR_GENERIC when
 * the key or the nonce is refused (sig not written). */
TEE_Result pkey_sm2_sign_with_id(const uint8_t priv[SM2_PRIVKEY_SIZE], const uint8_t *id, uint32_t id_len,
                                 const uint8_t *msg, uint32_t len, uint8_t sig[SM2_SIGNATURE_SIZE]);

/* TEE_SUCCESS when sig is a valid signature of msg under pub and the
 * identifier id, TEE_ERROR_SIGNATURE_INVALID when it is not (also for a pub
 * that is not a point of the curve), TEE_ERROR_BAD_PARAMETERS for an
 * identifier longer than SM2_LONG_ID_MAX_LEN. id and msg are read as by
 * pkey_sm2_sign_with_id. */
TEE_Result pkey_sm2_verify_with_id(const uint8_t pub[SM2_PUBKEY_SIZE], const uint8_t *id, uint32_t id_len,
                                   const uint8_t *msg, uint32_t len, const uint8_t sig[SM2_SIGNATURE_SIZE]);

/* Signs the 32-byte digest e with priv and a fresh random nonce into sig.
 * TEE_ERROR_GENERIC when the key (d mod n of 0 or n - 1) or the nonce is
 * refused (sig not written). */
TEE_Result pkey_sm2_sign_digest(const uint8_t priv[SM2_PRIVKEY_SIZE], const uint8_t e[SM3_DIGEST_SIZE],
                                uint8_t sig[SM2_SIGNATURE_SIZE]);

/* TEE_SUCCESS when sig is a valid signature of the digest e under pub,
 * TEE_ERROR_SIGNATURE_INVALID when it is not. */
TEE_Result pkey_sm2_verify_digest(const uint8_t pub[SM2_PUBKEY_SIZE], const uint8_t e[SM3_DIGEST_SIZE],
                                  const uint8_t sig[SM2_SIGNATURE_SIZE]);

/* Encrypts len bytes of msg to pub with a fresh random k and writes
 * C1 || C3 || C2 (len + 96 bytes) into out; *out_len is the capacity on
 * entry and the bytes written on success (unchanged on failure). msg is read
 * once, into a TA heap buffer of len + 97 bytes where the ciphertext is
 * formed. A new k is drawn only while the key stream comes out all zero (up
 * to 4 draws); any other failure ends the command after one.
 * TEE_ERROR_BAD_PARAMETERS when len + 97 does not fit a signed 32-bit length
 * (checked first, before any arithmetic on len); TEE_ERROR_SHORT_BUFFER when
 * the capacity is below len + 96 (out not written); TEE_ERROR_OUT_OF_MEMORY
 * when the heap cannot hold that buffer and, beside it, the point
 * multiplication's window table; TEE_ERROR_GENERIC when the SM2 module fails,
 * as for a pub that is not a point of the curve (out not written). */
TEE_Result pkey_sm2_encrypt(const uint8_t pub[SM2_PUBKEY_SIZE], const uint8_t *msg, uint32_t len, uint8_t *out,
                            uint32_t *out_len);

/* Decrypts the len-byte C1 || C3 || C2 in cipher with priv into out;
 * *out_len is the capacity on entry and len - 96 on success. cipher is read
 * once, into a TA heap buffer of len + 1 bytes where the plaintext is
 * formed; it is copied to out only after C3 matches.
 * len <= 96: status SM2_ERR_CIPHERTEXT_TOO_SHORT, result VT_ERR_TA_STATUS;
 * len + 1 beyond a signed 32-bit length: TEE_ERROR_BAD_PARAMETERS;
 * capacity below len - 96: TEE_ERROR_SHORT_BUFFER; TEE_ERROR_OUT_OF_MEMORY
 * when the heap cannot hold that buffer and the multiplication's table;
 * TEE_ERROR_GENERIC when decryption fails. On every failure out and
 * *out_len are left as they were. */
TEE_Result pkey_sm2_decrypt(const uint8_t priv[SM2_PRIVKEY_SIZE], const uint8_t *cipher, uint32_t len, uint8_t *out,
                            uint32_t *out_len);

#endif /* CRYPTO_ENGINE_SM2_GLUE_H */
