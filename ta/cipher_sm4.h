/*
 * cipher_sm4.h - SM4 ECB/CBC over a context blob: the glue between the SM4
 * stream handlers and the SM4 module.
 *
 * The blob holds the key schedule, the mode and the CBC chaining value, and
 * no partial block: every piece is a whole number of 16-byte blocks. Adding
 * the PKCS#7 padding is the client's business; removing it is done here, on
 * the last piece of a decryption, so that a plaintext whose padding does
 * not hold (a wrong key, a damaged or cut ciphertext) never leaves the TA.
 * Input and output are processed where they lie (they may be the same
 * buffer), except that last piece, which is decrypted in TA memory; only
 * the blob is the glue's. Not constant-time with respect to lengths.
 */
#ifndef CRYPTO_ENGINE_CIPHER_SM4_H
#define CRYPTO_ENGINE_CIPHER_SM4_H

#include "tee_headers.h"

#include "context_blobs.h"

/* Builds *blob from scratch: operation SM4_OPERATION_ENCRYPT (0) gives a
 * schedule with direction 1, SM4_OPERATION_DECRYPT (1) one with direction 0;
 * the low 8 bits of mode are stored unchecked (an unknown mode is refused at
 * the first update); iv is stored in ECB too. Any other operation:
 * TEE_ERROR_NOT_SUPPORTED, with *blob zero. */
TEE_Result cipher_sm4_init(sm4_context_blob *blob, uint32_t operation, uint32_t mode, const uint8_t key[SM4_KEY_SIZE],
                           const uint8_t iv[SM4_BLOCK_SIZE]);

/* Encrypts or decrypts n = min(in_len, *out_len) bytes of in into out and
 * sets *out_len = n (also on failure). n not a multiple of 16:
 * TEE_ERROR_SHORT_BUFFER; n of 2^31 or more: TEE_ERROR_BAD_PARAMETERS; a
 * mode other than ECB or CBC: TEE_ERROR_NOT_SUPPORTED; out is not written
 * in those cases. In CBC the blob's iv advances to the last ciphertext
 * block; nothing else in the blob changes. Input bytes beyond n are
 * ignored. */
TEE_Result cipher_sm4_update(sm4_context_blob *blob, const uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t *out_len);

/* The last piece of a stream. Encryption: the same as cipher_sm4_update
 * (the client has padded the piece). Decryption: n = min(in_len, *out_len)
 * bytes are decrypted into a heap buffer of n bytes and the PKCS#7 padding
 * of the last block is checked in constant time (sm4_pkcs7.h); when it
 * holds, the plaintext without it goes to out and *out_len is its length
 * (0 for a piece that was all padding). When it does not, or n is 0: status
 * SM4_ERR_BAD_PADDING, result VT_ERR_TA_STATUS, *out_len 0 and out not
 * written. No heap for the copy: TEE_ERROR_OUT_OF_MEMORY. The other
 * refusals are cipher_sm4_update's. The heap buffer is wiped and released
 * in every case. */
TEE_Result cipher_sm4_do_final(sm4_context_blob *blob, const uint8_t *in, uint32_t in_len, uint8_t *out,
                               uint32_t *out_len);

#endif /* CRYPTO_ENGINE_CIPHER_SM4_H */
