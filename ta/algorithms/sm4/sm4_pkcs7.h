/*
 * sm4_pkcs7.h - checking the PKCS#7 padding of a decrypted last block.
 *
 * A padded plaintext ends in p bytes of value p, p from 1 to 16. A block
 * that does not (a wrong key, a damaged or cut ciphertext) must be told
 * apart from a good one without revealing more than the verdict: the check
 * reads all 16 bytes and neither branches nor indexes memory on their
 * values.
 */
#ifndef CRYPTO_ENGINE_SM4_PKCS7_H
#define CRYPTO_ENGINE_SM4_PKCS7_H

#include <stdint.h>

/* The padding length p (1 to 16) when the last p bytes of block all equal p,
 * else 0. Constant time over the block; the result is public (it decides
 * the length of the plaintext handed out, or its refusal). */
uint32_t sm4_pkcs7_padding_length(const uint8_t block[16]);

#endif /* CRYPTO_ENGINE_SM4_PKCS7_H */
