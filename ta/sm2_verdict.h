/*
 * sm2_verdict.h - how every verification command answers: an invalid
 * signature is an answer, not a failed command.
 */
#ifndef CRYPTO_ENGINE_SM2_VERDICT_H
#define CRYPTO_ENGINE_SM2_VERDICT_H

#include "tee_headers.h"

#include "command_status.h"

/* Writes the verdict of a verification's result res into P3.a: 0 for
 * TEE_SUCCESS, 1 for TEE_ERROR_SIGNATURE_INVALID, and the command succeeds
 * for both; any other result sets P3.a to the status word and is returned. */
static inline TEE_Result answer_verdict(TEE_Result res, TEE_Param params[TEE_NUM_PARAMS])
{
  switch (res) {
  case TEE_SUCCESS:
    params[3].value.a = 0;
    return TEE_SUCCESS;
  case TEE_ERROR_SIGNATURE_INVALID:
    params[3].value.a = 1;
    return TEE_SUCCESS;
  default:
    params[3].value.a = get_command_status();
    return res;
  }
}

#endif /* CRYPTO_ENGINE_SM2_VERDICT_H */
