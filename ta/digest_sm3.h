/*
 * digest_sm3.h - SM3 over a context blob: the glue between the SM3 stream
 * handlers and the SM3 module.
 *
 * Each operation rebuilds a 232-byte sm3_hash_state in its own frame from
 * the 128 blob bytes (the rest zero), works on it and, for init and update,
 * copies bytes 0 to 127 back. All three return TEE_SUCCESS: SM3 cannot fail.
 * Not constant-time with respect to lengths; the data is hashed in place.
 */
#ifndef CRYPTO_ENGINE_DIGEST_SM3_H
#define CRYPTO_ENGINE_DIGEST_SM3_H

#include "tee_headers.h"

#include "context_blobs.h"

/* Fills blob with a fresh SM3 state: zero counters, the SM3 initial value,
 * zeros elsewhere. */
TEE_Result digest_sm3_init(sm3_context_blob *blob);

/* Absorbs len bytes of data into the state blob carries. len <= 0 absorbs
 * nothing, leaving blob unchanged. data may not overlap blob. */
TEE_Result digest_sm3_update(sm3_context_blob *blob, const uint8_t *data, int32_t len);

/* Writes the SM3 digest of the state blob carries into digest (32 bytes).
 * blob is not changed; the stream ends here. */
TEE_Result digest_sm3_do_final(const sm3_context_blob *blob, uint8_t digest[SM3_DIGEST_SIZE]);

#endif /* CRYPTO_ENGINE_DIGEST_SM3_H */
