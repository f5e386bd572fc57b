/*
 * handlers.h - the command handlers of crypto_engine, one per command ID of
 * crypto_engine_ta.h. The dispatcher (crypto_engine.cpp) is their only
 * caller in the TA; the in-process tests call them directly.
 *
 * Every handler takes the request's parameter-types word and its four
 * parameters and returns a TEE result. It compares the whole types word
 * first, then the buffer sizes; a request refused by those checks leaves
 * every parameter as the client sent it, P3 included. Otherwise P3.a receives
 * the status word (command_status.h), on success and on failure.
 * params must point at TEE_NUM_PARAMS parameters; a memory reference with a
 * buffer must be valid for its size, and one with a size but no buffer is
 * refused with TEE_ERROR_BAD_PARAMETERS (param_types_check.h).
 */
#ifndef CRYPTO_ENGINE_HANDLERS_H
#define CRYPTO_ENGINE_HANDLERS_H

#include "tee_headers.h"

/* CMD_SM2_GEN_KEY (0x2006): P0 out 96 bytes, private key then public key. */
TEE_Result do_crypto_sm2_gen_key(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM2_SIGN (0x2655): P0 key pair (96), P1 message, P2 out r || s (64). */
TEE_Result do_crypto_sm2_sign(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM2_VERIFY (0x2555): P0 public key (64), P1 message, P2 signature (64);
 * an invalid signature is an answer: TEE_SUCCESS with P3.a = 1. */
TEE_Result do_crypto_sm2_verify(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM2_ENCRYPT (0x2655): P0 public key (64), P1 plaintext m, P2 out
 * C1 || C3 || C2 (capacity >= m + 96); P3.b = ciphertext length. */
TEE_Result do_crypto_sm2_encrypt(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM2_DECRYPT (0x2655): P0 key pair (96), P1 ciphertext c (> 96), P2 out
 * plaintext (capacity >= c - 96); P3.b = plaintext length. */
TEE_Result do_crypto_sm2_decrypt(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);

/* CMD_SM2_SIGN_WITH_ID (0x2655): P0 key pair (96) then an identifier of 0 to
 * SM2_ID_MAX_SIZE bytes, P1 message, P2 out r || s (64). */
TEE_Result do_crypto_sm2_sign_with_id(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM2_VERIFY_WITH_ID (0x2555): P0 public key (64) then an identifier of
 * 0 to SM2_ID_MAX_SIZE bytes, P1 message, P2 signature (64); P3.a verdict. */
TEE_Result do_crypto_sm2_verify_with_id(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM2_SIGN_DIGEST (0x2655): P0 key pair (96), P1 digest e (32), P2 out
 * r || s (64). */
TEE_Result do_crypto_sm2_sign_digest(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM2_VERIFY_DIGEST (0x2555): P0 public key (64), P1 digest e (32), P2
 * signature (64); P3.a verdict. */
TEE_Result do_crypto_sm2_verify_digest(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);

/* CMD_SM3_INIT (0x2006): P0 out sm3_context_blob (128). */
TEE_Result do_crypto_sm3_init(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM3_UPDATE (0x2057): P0 in/out sm3_context_blob (128), P1 data. */
TEE_Result do_crypto_sm3_update(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM3_DO_FINAL (0x2065): P0 sm3_context_blob (128), P1 out digest (32). */
TEE_Result do_crypto_sm3_do_final(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);

/* CMD_SM4_INIT (0x2651): P0.a operation, P0.b mode, P1 key || IV (32),
 * P2 out sm4_context_blob (256). */
TEE_Result do_crypto_sm4_init(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
/* CMD_SM4_UPDATE (0x3657): P0 in/out sm4_context_blob (256), P1 input,
 * P2 out output (whole blocks of min(P1.size, P2.size)), P3.a in final flag. */
TEE_Result do_crypto_sm4_update(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);

/* CMD_GEN_RANDOM (0x2061): P0.a = n, P1 out exactly n random bytes. */
TEE_Result do_gen_random(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);

#endif /* CRYPTO_ENGINE_HANDLERS_H */
