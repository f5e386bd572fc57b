/*
 * sm2_identifier_handlers.cpp - CMD_SM2_SIGN_WITH_ID, CMD_SM2_VERIFY_WITH_ID,
 * CMD_SM2_SIGN_DIGEST and CMD_SM2_VERIFY_DIGEST: SM2 signatures under the
 * caller's distinguishing identifier, and over a digest e = SM3(Z || M) the
 * caller formed.
 *
 * The identifier travels behind the key in P0, so that the commands keep
 * the types words of CMD_SM2_SIGN and CMD_SM2_VERIFY. Keys, digests and
 * signatures are copied into the handler's frame, and the keys wiped there
 * before returning; identifiers and messages are read once, as they are
 * hashed (sm2_glue.h). An invalid signature is an answer: TEE_SUCCESS with
 * P3.a = 1.
 */
#include "tee_headers.h"

#include "command_status.h"
#include "crypto_engine_ta.h"
#include "handlers.h"
#include "param_types_check.h"
#include "request_sizes.h"
#include "sm2_glue.h"
#include "sm2_verdict.h"

static constexpr uint32_t sign_types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                                       TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
static constexpr uint32_t verify_types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                                         TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);

/* True when p holds a key of key_size bytes and behind it an identifier of
 * at most SM2_ID_MAX_SIZE bytes. */
static bool holds_key_and_identifier(const TEE_Param &p, size_t key_size)
{
  return p.memref.buffer != NULL && p.memref.size >= key_size && p.memref.size - key_size <= SM2_ID_MAX_SIZE;
}

/* The signature sig reaches P2 on success; P3.a takes the status word. */
static TEE_Result answer_signature(TEE_Result res, const uint8_t *sig, TEE_Param params[TEE_NUM_PARAMS])
{
  if (res == TEE_SUCCESS) {
    TEE_MemMove(params[2].memref.buffer, sig, SM2_SIGNATURE_SIZE);
    params[2].memref.size = SM2_SIGNATURE_SIZE;
  }
  params[3].value.a = get_command_status();
  return res;
}

TEE_Result do_crypto_sm2_sign_with_id(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  REFUSE_UNEXPECTED_PARAM_TYPES(sign_types, param_types);
  if (!holds_key_and_identifier(params[0], SM2_KEYPAIR_SIZE)) {
    EMSG("sm2 keypair and identifier need size %zu to %zu got %zu", (size_t)SM2_KEYPAIR_SIZE,
         (size_t)(SM2_KEYPAIR_SIZE + SM2_ID_MAX_SIZE), params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!memref_holds(params[2], SM2_SIGNATURE_SIZE)) {
    EMSG("sm2 signature need size %d got %zu", (int)SM2_SIGNATURE_SIZE, params[2].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!input_size_fits(params[1].memref.size))
    return TEE_ERROR_BAD_PARAMETERS;
  REFUSE_MEMREFS_WITHOUT_BUFFER(param_types, params);

  const uint8_t *const request = static_cast<const uint8_t *>(params[0].memref.buffer);
  uint8_t pair[SM2_KEYPAIR_SIZE];
  TEE_MemMove(pair, request, sizeof(pair));
  /* As for CMD_SM2_SIGN, only the private half signs, and the signature is
   * formed over the public half. */
  uint8_t *const sig = pair + SM2_PRIVKEY_SIZE;
  const TEE_Result res = pkey_sm2_sign_with_id(
      pair, request + SM2_KEYPAIR_SIZE, static_cast<uint32_t>(params[0].memref.size - SM2_KEYPAIR_SIZE),
      static_cast<const uint8_t *>(params[1].memref.buffer), static_cast<uint32_t>(params[1].memref.size), sig);
  const TEE_Result answer = answer_signature(res, sig, params);
  TEE_MemFill(pair, 0, sizeof(pair));
  return answer;
}

TEE_Result do_crypto_sm2_verify_with_id(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  REFUSE_UNEXPECTED_PARAM_TYPES(verify_types, param_types);
  if (!holds_key_and_identifier(params[0], SM2_PUBKEY_SIZE)) {
    EMSG("sm2 pubkey and identifier need size %zu to %zu got %zu", (size_t)SM2_PUBKEY_SIZE,
         (size_t)(SM2_PUBKEY_SIZE + SM2_ID_MAX_SIZE), params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!memref_holds(params[2], SM2_SIGNATURE_SIZE)) {
    EMSG("sm2 signature need size %d got %zu", (int)SM2_SIGNATURE_SIZE, params[2].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!input_size_fits(params[1].memref.size))
    return TEE_ERROR_BAD_PARAMETERS;
  REFUSE_MEMREFS_WITHOUT_BUFFER(param_types, params);

  const uint8_t *const request = static_cast<const uint8_t *>(params[0].memref.buffer);
  uint8_t pub[SM2_PUBKEY_SIZE];
  uint8_t sig[SM2_SIGNATURE_SIZE];
  TEE_MemMove(pub, request, sizeof(pub));
  TEE_MemMove(sig, params[2].memref.buffer, sizeof(sig));
  const TEE_Result res = pkey_sm2_verify_with_id(
      pub, request + SM2_PUBKEY_SIZE, static_cast<uint32_t>(params[0].memref.size - SM2_PUBKEY_SIZE),
      static_cast<const uint8_t *>(params[1].memref.buffer), static_cast<uint32_t>(params[1].memref.size), sig);
  return answer_verdict(res, params);
}

TEE_Result do_crypto_sm2_sign_digest(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  REFUSE_UNEXPECTED_PARAM_TYPES(sign_types, param_types);
  if (!memref_holds(params[0], SM2_KEYPAIR_SIZE)) {
    EMSG("sm2 keypair need size %zu got %zu", (size_t)SM2_KEYPAIR_SIZE, params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!memref_holds(params[1], SM3_DIGEST_SIZE)) {
    EMSG("sm2 digest need size %zu got %zu", (size_t)SM3_DIGEST_SIZE, params[1].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!memref_holds(params[2], SM2_SIGNATURE_SIZE)) {
    EMSG("sm2 signature need size %d got %zu", (int)SM2_SIGNATURE_SIZE, params[2].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }

  uint8_t pair[SM2_KEYPAIR_SIZE];
  uint8_t e[SM3_DIGEST_SIZE];
  TEE_MemMove(pair, params[0].memref.buffer, sizeof(pair));
  TEE_MemMove(e, params[1].memref.buffer, sizeof(e));
  uint8_t *const sig = pair + SM2_PRIVKEY_SIZE;
  const TEE_Result res = pkey_sm2_sign_digest(pair, e, sig);
  const TEE_Result answer = answer_signature(res, sig, params);
  TEE_MemFill(pair, 0, sizeof(pair));
  return answer;
}

TEE_Result do_crypto_sm2_verify_digest(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  REFUSE_UNEXPECTED_PARAM_TYPES(verify_types, param_types);
  if (!memref_holds(params[0], SM2_PUBKEY_SIZE)) {
    EMSG("sm2 pubkey need size %zu got %zu", (size_t)SM2_PUBKEY_SIZE, params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!memref_holds(params[1], SM3_DIGEST_SIZE)) {
    EMSG("sm2 digest need size %zu got %zu", (size_t)SM3_DIGEST_SIZE, params[1].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!memref_holds(params[2], SM2_SIGNATURE_SIZE)) {
    EMSG("sm2 signature need size %d got %zu", (int)SM2_SIGNATURE_SIZE, params[2].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }

  uint8_t pub[SM2_PUBKEY_SIZE];
  uint8_t e[SM3_DIGEST_SIZE];
  uint8_t sig[SM2_SIGNATURE_SIZE];
  TEE_MemMove(pub, params[0].memref.buffer, sizeof(pub));
  TEE_MemMove(e, params[1].memref.buffer, sizeof(e));
  TEE_MemMove(sig, params[2].memref.buffer, sizeof(sig));
  return answer_verdict(pkey_sm2_verify_digest(pub, e, sig), params);
}
