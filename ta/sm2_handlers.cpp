/*
 * sm2_handlers.cpp - CMD_SM2_GEN_KEY, CMD_SM2_SIGN, CMD_SM2_VERIFY,
 * CMD_SM2_ENCRYPT and CMD_SM2_DECRYPT.
 *
 * The TA holds no keys: each request brings the key it needs, copied into
 * the handler's frame and wiped before returning; signatures are copied
 * there too. Shared memory is read once: a message or a ciphertext is
 * copied into a TA heap buffer before use (by sm2_glue.cpp for encryption
 * and decryption, by sm2_compute_e, which hashes Z || M in one buffer, for
 * signing and verification), and a ciphertext or a plaintext reaches the
 * client's buffer only once whole (a plaintext once its C3 matches).
 */
#include "tee_headers.h"

#include "command_status.h"
#include "crypto_engine_ta.h"
#include "handlers.h"
#include "param_types_check.h"
#include "request_sizes.h"
#include "sm2_glue.h"
#include "sm2_verdict.h"

/* Both encryption commands and signing share this types word. */
static constexpr uint32_t in_in_out_types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                                            TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);

TEE_Result do_crypto_sm2_gen_key(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  const uint32_t expected = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE,
                                            TEE_PARAM_TYPE_VALUE_OUTPUT);
  REFUSE_UNEXPECTED_PARAM_TYPES(expected, param_types);
  if (!memref_holds(params[0], SM2_KEYPAIR_SIZE)) {
    EMSG("sm2 keypair need size %zu got %zu", (size_t)SM2_KEYPAIR_SIZE, params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }

  uint8_t pair[SM2_KEYPAIR_SIZE]; /* private key, then public key */
  const TEE_Result res = pkey_sm2_gen_key(pair + SM2_PRIVKEY_SIZE, pair);
  if (res == TEE_SUCCESS) {
    TEE_MemMove(params[0].memref.buffer, pair, sizeof(pair));
    params[0].memref.size = sizeof(pair);
  }
  TEE_MemFill(pair, 0, sizeof(pair));
  params[3].value.a = get_command_status();
  return res;
}

TEE_Result do_crypto_sm2_sign(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  REFUSE_UNEXPECTED_PARAM_TYPES(in_in_out_types, param_types);
  if (!memref_holds(params[0], SM2_KEYPAIR_SIZE)) {
    EMSG("sm2 keypair need size %zu got %zu", (size_t)SM2_KEYPAIR_SIZE, params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!memref_holds(params[2], SM2_SIGNATURE_SIZE)) {
    EMSG("sm2 signature need size %d got %zu", (int)SM2_SIGNATURE_SIZE, params[2].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!input_size_fits(params[1].memref.size))
    return TEE_ERROR_BAD_PARAMETERS;
  REFUSE_MEMREFS_WITHOUT_BUFFER(param_types, params);

  uint8_t pair[SM2_KEYPAIR_SIZE];
  TEE_MemMove(pair, params[0].memref.buffer, sizeof(pair));
  /* Only the private half signs; the public key in the identity digest is
   * derived from it, so a wrong public half cannot produce a bad signature.
   * The signature, as long as the public half, is written over it: this
   * frame heads the TA's deepest chain, and a second 64-byte buffer would
   * add to it. */
  static_assert(SM2_SIGNATURE_SIZE == SM2_KEYPAIR_SIZE - SM2_PRIVKEY_SIZE, "r || s fits the public half");
  uint8_t *const sig = pair + SM2_PRIVKEY_SIZE;
  const TEE_Result res = pkey_sm2_sign(pair, static_cast<const uint8_t *>(params[1].memref.buffer),
                                       static_cast<uint32_t>(params[1].memref.size), sig);
  if (res == TEE_SUCCESS) {
    TEE_MemMove(params[2].memref.buffer, sig, SM2_SIGNATURE_SIZE);
    params[2].memref.size = SM2_SIGNATURE_SIZE;
  }
  TEE_MemFill(pair, 0, sizeof(pair));
  params[3].value.a = get_command_status();
  return res;
}

TEE_Result do_crypto_sm2_verify(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  const uint32_t expected = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                            TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
  REFUSE_UNEXPECTED_PARAM_TYPES(expected, param_types);
  if (!memref_holds(params[0], SM2_PUBKEY_SIZE)) {
    EMSG("sm2 pubkey need size %zu got %zu", (size_t)SM2_PUBKEY_SIZE, params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!memref_holds(params[2], SM2_SIGNATURE_SIZE)) {
    EMSG("sm2 signature need size %d got %zu", (int)SM2_SIGNATURE_SIZE, params[2].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!input_size_fits(params[1].memref.size))
    return TEE_ERROR_BAD_PARAMETERS;
  REFUSE_MEMREFS_WITHOUT_BUFFER(param_types, params);

  uint8_t pub[SM2_PUBKEY_SIZE];
  uint8_t sig[SM2_SIGNATURE_SIZE];
  TEE_MemMove(pub, params[0].memref.buffer, sizeof(pub));
  TEE_MemMove(sig, params[2].memref.buffer, sizeof(sig));
  const TEE_Result res = pkey_sm2_verify(pub, static_cast<const uint8_t *>(params[1].memref.buffer),
                                         static_cast<uint32_t>(params[1].memref.size), sig);
  return answer_verdict(res, params);
}

TEE_Result do_crypto_sm2_encrypt(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  REFUSE_UNEXPECTED_PARAM_TYPES(in_in_out_types, param_types);
  if (!memref_holds(params[0], SM2_PUBKEY_SIZE)) {
    EMSG("sm2 pubkey need size %zu got %zu", (size_t)SM2_PUBKEY_SIZE, params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!input_size_fits(params[1].memref.size))
    return TEE_ERROR_BAD_PARAMETERS;
  REFUSE_MEMREFS_WITHOUT_BUFFER(param_types, params);

  uint8_t pub[SM2_PUBKEY_SIZE];
  TEE_MemMove(pub, params[0].memref.buffer, sizeof(pub));
  /* P2.size is the capacity; it is left as the client gave it, and the
   * ciphertext length travels in P3.b. */
  uint32_t out_len = output_capacity(params[2].memref.size);
  const TEE_Result res = pkey_sm2_encrypt(pub, static_cast<const uint8_t *>(params[1].memref.buffer),
                                          static_cast<uint32_t>(params[1].memref.size),
                                          static_cast<uint8_t *>(params[2].memref.buffer), &out_len);
  if (res == TEE_SUCCESS)
    params[3].value.b = out_len;
  params[3].value.a = get_command_status();
  return res;
}

TEE_Result do_crypto_sm2_decrypt(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
  REFUSE_UNEXPECTED_PARAM_TYPES(in_in_out_types, param_types);
  if (!memref_holds(params[0], SM2_KEYPAIR_SIZE)) {
    EMSG("sm2 keypair need size %zu got %zu", (size_t)SM2_KEYPAIR_SIZE, params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!input_size_fits(params[1].memref.size))
    return TEE_ERROR_BAD_PARAMETERS;
  REFUSE_MEMREFS_WITHOUT_BUFFER(param_types, params);

  uint8_t pair[SM2_KEYPAIR_SIZE];
  TEE_MemMove(pair, params[0].memref.buffer, sizeof(pair));
  uint32_t out_len = output_capacity(params[2].memref.size);
  const TEE_Result res = pkey_sm2_decrypt(pair, static_cast<const uint8_t *>(params[1].memref.buffer),
                                          static_cast<uint32_t>(params[1].memref.size),
                                          static_cast<uint8_t *>(params[2].memref.buffer), &out_len);
  TEE_MemFill(pair, 0, sizeof(pair));
  if (res == TEE_SUCCESS)
    params[3].value.b = out_len;
  /* SM2_ERR_CIPHERTEXT_TOO_SHORT after a short ciphertext, else 0. */
  params[3].value.a = get_command_status();
  return res;
}
