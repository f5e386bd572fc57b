/*
 * sm2_result.h - what the SM2 modules' functions return.
 *
 * 1 for success and 0 for failure, as everywhere in the algorithm modules.
 * The few functions whose callers must tell one failure from the others
 * return, instead of 0, one of the named failures below, each the same
 * wherever it appears; like 0 none of them is 1, so such a result is
 * compared with 1, never taken as a truth value. The glue maps them to TEE
 * results, once.
 */
#ifndef CRYPTO_ENGINE_SM2_RESULT_H
#define CRYPTO_ENGINE_SM2_RESULT_H

/* Encryption's key stream came out all zero (no trace line): another k is
 * to be drawn. */
#define SM2_ZERO_KEY_STREAM (-1)
/* A workspace could not be obtained from the heap (no trace line). */
#define SM2_NO_MEMORY (-2)

#endif /* CRYPTO_ENGINE_SM2_RESULT_H */
