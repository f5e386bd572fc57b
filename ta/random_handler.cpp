/*
 * random_handler.cpp - CMD_GEN_RANDOM: n random bytes into P1.
 *
 * The generator fills a private heap buffer that is then copied out, so it
 * never writes into memory the client shares with the TA.
 */
#include "tee_headers.h"

#include "handlers.h"
#include "param_types_check.h"

TEE_Result do_gen_random(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  const uint32_t expected = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
                                            TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
  REFUSE_UNEXPECTED_PARAM_TYPES(expected, param_types);

  const uint32_t n = params[0].value.a;
  if (n == 0 || !memref_holds(params[1], n))
    return TEE_ERROR_BAD_PARAMETERS;

  uint8_t *bytes = static_cast<uint8_t *>(TEE_Malloc(n, TEE_MALLOC_FILL_ZERO));
  if (bytes == NULL)
    return TEE_ERROR_OUT_OF_MEMORY;
  TEE_GenerateRandom(bytes, n);
  TEE_MemMove(params[1].memref.buffer, bytes, n);
  params[1].memref.size = n;
  TEE_Free(bytes);

  params[3].value.a = 0;
  return TEE_SUCCESS;
}
