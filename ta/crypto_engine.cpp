/*
 * crypto_engine.cpp - the five entry points of crypto_engine and the table
 * of commands through which TA_InvokeCommandEntryPoint dispatches.
 *
 * The TA keeps no session state: every request carries what it needs, and
 * the status word (command_status.h) is reset before every command.
 */
#include "tee_headers.h"

#include "command_status.h"
#include "crypto_engine_ta.h"
#include "handlers.h"

namespace {

struct command_entry {
  uint32_t id;
  TEE_Result (*handler)(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
};

/* Constant data: the pointers are resolved at link time, no constructor. */
constexpr command_entry command_table[] = {
  { CMD_SM2_GEN_KEY, do_crypto_sm2_gen_key },
  { CMD_SM2_SIGN, do_crypto_sm2_sign },
  { CMD_SM2_VERIFY, do_crypto_sm2_verify },
  { CMD_SM2_ENCRYPT, do_crypto_sm2_encrypt },
  { CMD_SM2_DECRYPT, do_crypto_sm2_decrypt },
  { CMD_SM3_INIT, do_crypto_sm3_init },
  { CMD_SM3_UPDATE, do_crypto_sm3_update },
  { CMD_SM3_DO_FINAL, do_crypto_sm3_do_final },
  { CMD_SM4_INIT, do_crypto_sm4_init },
  { CMD_SM4_UPDATE, do_crypto_sm4_update },
  { CMD_GEN_RANDOM, do_gen_random },
  { CMD_SM2_SIGN_WITH_ID, do_crypto_sm2_sign_with_id },
  { CMD_SM2_VERIFY_WITH_ID, do_crypto_sm2_verify_with_id },
  { CMD_SM2_SIGN_DIGEST, do_crypto_sm2_sign_digest },
  { CMD_SM2_VERIFY_DIGEST, do_crypto_sm2_verify_digest },
};

constexpr const char ta_name[] = "crypto_engine.dta";

}  // namespace

extern "C" {

TEE_Result TA_CreateEntryPoint(void)
{
  DMSG("------> create DTA \"%s\"", ta_name);
  return TEE_SUCCESS;
}

void TA_DestroyEntryPoint(void)
{
  DMSG("<------ destroy DTA \"%s\"", ta_name);
}

TEE_Result TA_OpenSessionEntryPoint(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS], void **session_context)
{
  /* Every client is served alike; nothing is kept per session. */
  (void)param_types;
  (void)params;
  (void)session_context;
  return TEE_SUCCESS;
}

void TA_CloseSessionEntryPoint(void *session_context)
{
  (void)session_context;
}

TEE_Result TA_InvokeCommandEntryPoint(void *session_context, uint32_t command_id, uint32_t param_types,
                                      TEE_Param params[TEE_NUM_PARAMS])
{
  (void)session_context;
  DMSG("invoking command %d\n", (int)command_id);
  reset_command_status();
  for (const command_entry &entry : command_table) {
    if (entry.id == command_id)
      return entry.handler(param_types, params);
  }
  EMSG("Command ID 0x%x is not supported", (unsigned)command_id);
  return TEE_ERROR_NOT_SUPPORTED;
}

}  // extern "C"
