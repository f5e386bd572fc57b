/*
 * sm4_handlers.cpp - CMD_SM4_INIT and CMD_SM4_UPDATE.
 *
 * The stream's state travels as an sm4_context_blob: built by init into P2,
 * brought by every update in P0 and returned there with its chaining value
 * advanced. A failed update returns nothing, so the client's blob stays as
 * it was before the call. Input and output are the shared buffers, but for
 * the last piece of a decryption, whose plaintext reaches the output only
 * once its padding holds (SM4_ERR_BAD_PADDING in P3.a otherwise).
 */
#include "tee_headers.h"

#include "cipher_sm4.h"
#include "command_status.h"
#include "context_blobs.h"
#include "handlers.h"
#include "param_types_check.h"
#include "request_sizes.h"

TEE_Result do_crypto_sm4_init(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  const uint32_t expected = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                            TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
  REFUSE_UNEXPECTED_PARAM_TYPES(expected, param_types);

  /* Key and IV are required in ECB too: one request shape for both modes. */
  if (!memref_holds(params[1], SM4_KEY_IV_SIZE)) {
    EMSG("sm4 cbc need key with iv in size %d got %zu", (int)SM4_KEY_IV_SIZE, params[1].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!memref_holds(params[2], sizeof(sm4_context_blob))) {
    EMSG("sm4 need context with size %zu got %zu", sizeof(sm4_context_blob), params[2].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }

  const uint8_t *key_iv = static_cast<const uint8_t *>(params[1].memref.buffer);
  sm4_context_blob blob;
  const TEE_Result res = cipher_sm4_init(&blob, params[0].value.a, params[0].value.b, key_iv, key_iv + SM4_KEY_SIZE);
  if (res == TEE_SUCCESS) {
    TEE_MemMove(params[2].memref.buffer, &blob, sizeof(blob));
    params[2].memref.size = sizeof(blob);
  }
  params[3].value.a = get_command_status();
  return res;
}

TEE_Result do_crypto_sm4_update(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  const uint32_t expected = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INOUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                            TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_VALUE_INOUT);
  REFUSE_UNEXPECTED_PARAM_TYPES(expected, param_types);

  if (!memref_holds(params[0], sizeof(sm4_context_blob))) {
    EMSG("sm4 need context with size %zu got %zu", sizeof(sm4_context_blob), params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!input_size_fits(params[1].memref.size))
    return TEE_ERROR_BAD_PARAMETERS;
  REFUSE_MEMREFS_WITHOUT_BUFFER(param_types, params);
  sm4_context_blob blob;
  TEE_MemMove(&blob, params[0].memref.buffer, sizeof(blob));

  DMSG("sm4 update length: %zu", params[1].memref.size);
  const uint8_t *in = static_cast<const uint8_t *>(params[1].memref.buffer);
  uint8_t *out = static_cast<uint8_t *>(params[2].memref.buffer);
  const uint32_t in_len = static_cast<uint32_t>(params[1].memref.size);
  uint32_t out_len = output_capacity(params[2].memref.size);
  const bool last_piece = params[3].value.a != 0;
  const TEE_Result res = last_piece ? cipher_sm4_do_final(&blob, in, in_len, out, &out_len)
                                    : cipher_sm4_update(&blob, in, in_len, out, &out_len);
  DMSG("sm4 output length: %u", out_len);

  if (res == TEE_SUCCESS) {
    TEE_MemMove(params[0].memref.buffer, &blob, sizeof(blob));
    params[0].memref.size = sizeof(blob);
    params[2].memref.size = out_len;
  }
  /* The status word replaces the final flag the client sent in P3.a. */
  params[3].value.a = get_command_status();
  return res;
}
