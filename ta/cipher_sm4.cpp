/*
 * cipher_sm4.cpp - SM4 ECB/CBC over a context blob (see cipher_sm4.h).
 */
#include "cipher_sm4.h"

#include "command_status.h"
#include "crypto_engine_ta.h"
#include "sm4_pkcs7.h"

TEE_Result cipher_sm4_init(sm4_context_blob *blob, uint32_t operation, uint32_t mode, const uint8_t key[SM4_KEY_SIZE],
                           const uint8_t iv[SM4_BLOCK_SIZE])
{
  sm4_key_schedule schedule;
  TEE_MemFill(&schedule, 0, sizeof(schedule));
  TEE_MemFill(blob, 0, sizeof(*blob));
  /* The command's operation codes are the reverse of the schedule's
   * direction values. */
  if (operation == SM4_OPERATION_ENCRYPT)
    sm4_set_encrypt_key(&schedule, key);
  else if (operation == SM4_OPERATION_DECRYPT)
    sm4_set_decrypt_key(&schedule, key);
  else
    return TEE_ERROR_NOT_SUPPORTED;
  /* The area's last 16 bytes stay zero from the fill above. */
  TEE_MemMove(blob->key_schedule, &schedule, sizeof(schedule));
  TEE_MemMove(blob->iv, iv, SM4_BLOCK_SIZE);
  blob->mode = static_cast<uint8_t>(mode & 0xFFu);
  return TEE_SUCCESS;
}

TEE_Result cipher_sm4_update(sm4_context_blob *blob, const uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t *out_len)
{
  const uint32_t n = in_len < *out_len ? in_len : *out_len;
  *out_len = n;
  if (n % SM4_BLOCK_SIZE != 0)
    return TEE_ERROR_SHORT_BUFFER;
  /* The block functions take signed 32-bit lengths. */
  if (n > INT32_MAX)
    return TEE_ERROR_BAD_PARAMETERS;

  sm4_key_schedule schedule;
  TEE_MemMove(&schedule, blob->key_schedule, sizeof(schedule));
  switch (blob->mode) {
  case SM4_MODE_VALUE_ECB:
    sm4_ecb_crypt(&schedule, static_cast<int32_t>(n), in, out);
    return TEE_SUCCESS;
  case SM4_MODE_VALUE_CBC:
    sm4_cbc_crypt(&schedule, schedule.direction, static_cast<int32_t>(n), blob->iv, in, out);
    return TEE_SUCCESS;
  default:
    return TEE_ERROR_NOT_SUPPORTED;
  }
}

/* The last piece of a decryption: decrypted into TA memory, where its
 * padding is checked; only a plaintext whose padding holds is written to
 * out, without the padding. */
static TEE_Result decrypt_last_piece(sm4_context_blob *blob, const uint8_t *in, uint32_t in_len, uint8_t *out,
                                     uint32_t *out_len)
{
  const uint32_t n = in_len < *out_len ? in_len : *out_len;
  TEE_Result res = TEE_SUCCESS;
  if (n == 0) {
    /* No block, hence no padding. */
    *out_len = 0;
    set_command_status(SM4_ERR_BAD_PADDING, &res);
    return res;
  }
  if (n % SM4_BLOCK_SIZE != 0 || n > INT32_MAX)
    return cipher_sm4_update(blob, in, in_len, out, out_len);

  uint8_t *plain = static_cast<uint8_t *>(TEE_Malloc(n, 0));
  if (!plain)
    return TEE_ERROR_OUT_OF_MEMORY;
  uint32_t plain_len = n;
  res = cipher_sm4_update(blob, in, n, plain, &plain_len);
  if (res == TEE_SUCCESS) {
    const uint32_t padding = sm4_pkcs7_padding_length(plain + n - SM4_BLOCK_SIZE);
    if (padding == 0) {
      *out_len = 0;
      set_command_status(SM4_ERR_BAD_PADDING, &res);
    } else {
      TEE_MemMove(out, plain, n - padding);
      *out_len = n - padding;
    }
  }
  TEE_MemFill(plain, 0, n);
  TEE_Free(plain);
  return res;
}

TEE_Result cipher_sm4_do_final(sm4_context_blob *blob, const uint8_t *in, uint32_t in_len, uint8_t *out,
                               uint32_t *out_len)
{
  /* Any direction other than encryption decrypts, as in sm4_cbc_crypt. */
  int32_t direction = 0;
  TEE_MemMove(&direction, blob->key_schedule, sizeof(direction));
  if (direction == SM4_DIRECTION_ENCRYPT)
    return cipher_sm4_update(blob, in, in_len, out, out_len);
  return decrypt_last_piece(blob, in, in_len, out, out_len);
}
