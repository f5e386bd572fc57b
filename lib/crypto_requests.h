/*
 * crypto_requests.h - what every request to crypto_engine is built from:
 * the fingerprint gate, the single-shot invocation, memory references of an
 * operation and the SM2 key pair in the TA's order.
 */
#ifndef VORLU_TEE_CRYPTO_REQUESTS_H
#define VORLU_TEE_CRYPTO_REQUESTS_H

#include <stddef.h>
#include <stdint.h>

#include "crypto_engine_ta.h"
#include "vorlu_tee_client.h"

/* The key pair as the TA takes it: private key, then public key. */
struct sm2_key {
  uint8_t privkey[SM2_PRIVKEY_SIZE];
  uint8_t pubkey[SM2_PUBKEY_SIZE];
};
static_assert(sizeof(sm2_key) == SM2_KEYPAIR_SIZE, "key pair is private key then public key, 96 bytes");

/* True when 1 <= len <= max. */
inline bool length_in(uint32_t len, uint32_t max) { return len >= 1 && len <= max; }

/* Step 2 of every operation: a process without a fingerprint may not use
 * the library (crypto_engine requests do not carry it). 0 or the
 * fingerprint's failure. */
VT_Result fingerprint_gate();

/* One command to crypto_engine on a session of its own (invoke_tee_command). */
VT_Result invoke_crypto_ta(uint32_t command_id, TEEC_Operation *op);

/* Parameter index of op as a temporary memory reference to size bytes at buf. */
void set_memref(TEEC_Operation &op, int index, const void *buf, size_t size);

/* The pair of pub_key (64 bytes) and pri_key (32 bytes); the caller wipes it. */
sm2_key make_key_pair(const uint8_t *pub_key, const uint8_t *pri_key);

#endif /* VORLU_TEE_CRYPTO_REQUESTS_H */
