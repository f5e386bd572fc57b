/*
 * sm3_handlers.cpp - CMD_SM3_INIT, CMD_SM3_UPDATE and CMD_SM3_DO_FINAL.
 *
 * The TA keeps nothing between the commands of a stream: the state travels
 * as an sm3_context_blob in P0, copied into the handler's frame on the way
 * in and back into P0 on the way out (init and update). Data and digest are
 * read and written in the shared buffers directly.
 */
#include "tee_headers.h"

#include "command_status.h"
#include "context_blobs.h"
#include "digest_sm3.h"
#include "handlers.h"
#include "param_types_check.h"

/* Checks P0 (size and buffer) and copies the blob P0 brings into *blob. Writes no
 * parameter. */
static TEE_Result sm3_get_context(sm3_context_blob *blob, TEE_Param params[TEE_NUM_PARAMS])
{
  if (!memref_holds(params[0], sizeof(*blob))) {
    EMSG("sm3 need context with size %zu got %zu", sizeof(*blob), params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  TEE_MemMove(blob, params[0].memref.buffer, sizeof(*blob));
  DMSG("sm3_context");
  return TEE_SUCCESS;
}

static void put_context(const sm3_context_blob *blob, TEE_Param params[TEE_NUM_PARAMS])
{
  TEE_MemMove(params[0].memref.buffer, blob, sizeof(*blob));
  params[0].memref.size = sizeof(*blob);
}

TEE_Result do_crypto_sm3_init(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  const uint32_t expected = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE,
                                            TEE_PARAM_TYPE_VALUE_OUTPUT);
  REFUSE_UNEXPECTED_PARAM_TYPES(expected, param_types);

  sm3_context_blob blob;
  /* What P0 brings is read (the size check matters) but then replaced. */
  TEE_Result res = sm3_get_context(&blob, params);
  if (res != TEE_SUCCESS)
    return res;
  res = digest_sm3_init(&blob);
  put_context(&blob, params);
  params[3].value.a = get_command_status();
  return res;
}

TEE_Result do_crypto_sm3_update(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  const uint32_t expected = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INOUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                            TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
  REFUSE_UNEXPECTED_PARAM_TYPES(expected, param_types);

  sm3_context_blob blob;
  TEE_Result res = sm3_get_context(&blob, params);
  if (res != TEE_SUCCESS)
    return res;
  REFUSE_MEMREFS_WITHOUT_BUFFER(param_types, params);
  /* The hash takes a signed 32-bit length and ignores a negative one; a
   * piece of 2^31 bytes or more would be dropped while the command reported
   * success, so it is refused (silently, like the other size refusals that
   * no client of this TA can reach). */
  if (params[1].memref.size > INT32_MAX)
    return TEE_ERROR_BAD_PARAMETERS;
  res = digest_sm3_update(&blob, static_cast<const uint8_t *>(params[1].memref.buffer),
                          static_cast<int32_t>(params[1].memref.size));
  put_context(&blob, params);
  params[3].value.a = get_command_status();
  return res;
}

TEE_Result do_crypto_sm3_do_final(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  const uint32_t expected = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
                                            TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
  REFUSE_UNEXPECTED_PARAM_TYPES(expected, param_types);

  /* The digest buffer is checked before the context is looked at. */
  if (!memref_holds(params[1], SM3_DIGEST_SIZE)) {
    EMSG("sm3 digest need buffer size %d got %zu", (int)SM3_DIGEST_SIZE, params[1].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  sm3_context_blob blob;
  TEE_Result res = sm3_get_context(&blob, params);
  if (res != TEE_SUCCESS)
    return res;
  res = digest_sm3_do_final(&blob, static_cast<uint8_t *>(params[1].memref.buffer));
  params[3].value.a = get_command_status();
  return res;
}
