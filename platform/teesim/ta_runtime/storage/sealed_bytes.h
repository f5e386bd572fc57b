/*
 * sealed_bytes.h - encryption at rest: AES-256-GCM under a 32-byte key
 * (the device key, device_key.h), a fresh random 12-byte nonce for every
 * sealing, and associated data that names what the bytes belong to, so that
 * sealed bytes moved elsewhere fail to open.
 */
#ifndef SEALED_BYTES_H
#define SEALED_BYTES_H

#include <stddef.h>
#include <stdint.h>
#include "tee_ta_api.h"

#define SEALED_KEY_SIZE   32u
#define SEALED_NONCE_SIZE 12u
#define SEALED_TAG_SIZE   16u

/* Seals the len bytes at plain: draws *nonce, writes len + SEALED_TAG_SIZE
 * bytes (ciphertext, then tag) to out. TEE_ERROR_GENERIC, with a trace line,
 * if OpenSSL fails. */
TEE_Result sealed_bytes_seal(const uint8_t key[SEALED_KEY_SIZE], const uint8_t *aad, size_t aad_len,
                             const uint8_t *plain, size_t len, uint8_t nonce[SEALED_NONCE_SIZE], uint8_t *out);

/* Opens sealed_len bytes (at least SEALED_TAG_SIZE) into plain, which has
 * room for sealed_len - SEALED_TAG_SIZE bytes. TEE_ERROR_CORRUPT_OBJECT when
 * authentication fails (plain is then zeroed); the caller writes the trace
 * line, it knows what failed. */
TEE_Result sealed_bytes_open(const uint8_t key[SEALED_KEY_SIZE], const uint8_t *aad, size_t aad_len,
                             const uint8_t nonce[SEALED_NONCE_SIZE], const uint8_t *sealed, size_t sealed_len,
                             uint8_t *plain);

/* A key for another purpose than sealing, derived from key: HMAC-SHA256
 * under it of label. TEE_ERROR_GENERIC, with a trace line, if OpenSSL
 * fails. */
#define SEALED_DERIVED_SIZE 32u
TEE_Result sealed_bytes_derive(const uint8_t key[SEALED_KEY_SIZE], const char *label, uint8_t out[SEALED_DERIVED_SIZE]);

#endif /* SEALED_BYTES_H */
