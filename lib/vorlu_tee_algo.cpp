// Random bytes, SM2, and the SM3 and SM4 streams: requests to crypto_engine.
//
// Every copy of a secret the library makes (key pairs, the SM4 key and IV,
// plaintexts and random bytes in buffers it releases, the key schedule of an
// SM4 stream that has ended, the hash state of an SM3 stream given up) is
// wiped before its memory is released.
#include <cstdlib>
#include <cstring>

#include "crypto_engine_ta.h"
#include "crypto_requests.h"
#include "result_mapping.h"
#include "secret_memory.h"
#include "stream_session.h"
#include "ta_uuids.h"
#include "vorlu_tee_client.h"
#include "vt_export.h"

namespace {

// The public names of crypto_engine's status words are its own values.
static_assert(VT_ERR_SM2_CIPHERTEXT_TOO_SHORT == SM2_ERR_CIPHERTEXT_TOO_SHORT, "SM2 status word");
static_assert(VT_ERR_SM4_BAD_PADDING == SM4_ERR_BAD_PADDING, "SM4 status word");

constexpr uint32_t kMaxData = 4096;

// A stream's block of shared memory (stream_session.h): the TA's state
// first, where the commands take and leave it, then room for one piece in
// and, for SM4, one piece out.
constexpr size_t kStateAt = 0;
constexpr size_t kSm3PieceAt = sizeof(ALGO_SM3_CTX::content);
constexpr size_t kSm3Block = kSm3PieceAt + kMaxData;
constexpr size_t kSm4InAt = sizeof(ALGO_SM4_CTX::content);
constexpr size_t kSm4OutAt = kSm4InAt + kMaxData;
constexpr size_t kSm4Block = kSm4OutAt + kMaxData;

// P<index>: the stream's state, copied into the block, as a reference for
// the TA to read (and, INOUT, to leave the next state in).
void send_state(StreamField &field, TEEC_Operation &op, int index, const uint8_t *state, size_t n) {
  memcpy(stream_block(field) + kStateAt, state, n);
  stream_set_ref(field, op, index, kStateAt, n);
}

// P<index>: n bytes of a piece, copied into the block at offset.
void send_piece(StreamField &field, TEEC_Operation &op, int index, size_t offset, const void *piece, size_t n) {
  memcpy(stream_block(field) + offset, piece, n);
  stream_set_ref(field, op, index, offset, n);
}
// Largest SM2 plaintext whose ciphertext (plaintext + 96) fits the 4096-byte
// output buffer.
constexpr uint32_t kMaxSm2Plaintext = kMaxData - SM2_CIPHER_OVERHEAD;

// Encryption and decryption: P0 the key, P1 the input, P2 a 4096-byte output
// buffer, the output length in P3.b.
VT_Result sm2_transform(uint32_t command_id, const void *key, size_t key_size, VORLU_TEE_DATA data,
                        VORLU_TEE_DATA *out_data) {
  uint8_t *out = static_cast<uint8_t *>(calloc(kMaxData, 1));
  if (out == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT,
                                   TEEC_VALUE_OUTPUT); /* 0x2655 */
  set_memref(op, 0, key, key_size);
  set_memref(op, 1, data.dptr, data.dsize);
  set_memref(op, 2, out, kMaxData);
  TEEC_Result r = invoke_crypto_ta(command_id, &op);
  // A length beyond the buffer would hand out bytes that were never written:
  // such an answer is refused rather than trusted.
  if (r == TEEC_SUCCESS && op.params[3].value.b > kMaxData) r = TEEC_ERROR_BAD_FORMAT;
  if (r == TEEC_SUCCESS) {
    out_data->dptr = out;
    out_data->dsize = op.params[3].value.b;
    return 0;
  }
  free_secret(out, kMaxData);
  out_data->dptr = nullptr;
  out_data->dsize = 0;
  return map_standard_result(r, op);
}

// ---- SM4 stream helpers --------------------------------------------------

// Ends a stream: its session closes, and its state (the key schedule and
// the chaining value) is wiped from the context, which stays the caller's.
void end_sm4_stream(ALGO_SM4_CTX *context) {
  stream_close(context->ctx);
  wipe_secret(context->content, sizeof context->content);
}

// One command 22 exchange: data through the cipher into a new buffer of the
// same length. Never closes the session.
VT_Result tee_algo_sm4_update_exe(ALGO_SM4_CTX *context, int flag, VORLU_TEE_DATA data, VORLU_TEE_DATA *out_data) {
  if (out_data == nullptr || data.dptr == nullptr || context == nullptr) return VT_ERR_BAD_PARAM;
  if (!length_in(data.dsize, kMaxData)) return VT_ERR_BAD_LENGTH;
  uint8_t *out = static_cast<uint8_t *>(calloc(data.dsize, 1));
  if (out == nullptr) {
    out_data->dptr = nullptr;
    out_data->dsize = 0;
    return TEEC_ERROR_OUT_OF_MEMORY;
  }
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INOUT, TEEC_MEMREF_PARTIAL_INPUT, TEEC_MEMREF_PARTIAL_OUTPUT,
                                   TEEC_VALUE_INOUT); /* the TA sees 0x3657 */
  send_state(context->ctx, op, 0, context->content, sizeof context->content);
  send_piece(context->ctx, op, 1, kSm4InAt, data.dptr, data.dsize);
  stream_set_ref(context->ctx, op, 2, kSm4OutAt, data.dsize);
  op.params[3].value.a = static_cast<uint32_t>(flag);
  TEEC_Result r = stream_invoke(context->ctx, CMD_SM4_UPDATE, &op);
  stream_take_output(context->ctx, op, 0, kStateAt, context->content, sizeof context->content);
  // The TA leaves the output's length in P2: the input's, but for the last
  // piece of a decryption, which comes without its padding. A length beyond
  // the buffer would hand out bytes that were never written.
  const size_t out_len = stream_take_output(context->ctx, op, 2, kSm4OutAt, out, data.dsize);
  if (r == TEEC_SUCCESS && out_len > data.dsize) r = TEEC_ERROR_BAD_FORMAT;
  if (r == TEEC_SUCCESS) {
    out_data->dptr = out;
    out_data->dsize = static_cast<uint32_t>(out_len);
    return 0;
  }
  free_secret(out, data.dsize);
  out_data->dptr = nullptr;
  out_data->dsize = 0;
  return map_standard_result(r, op);
}

// PKCS#7 with 16-byte blocks: 1 to 16 bytes of value p, a whole block when
// the data already ends on a block boundary.
VT_Result add_padding_for_pkcs7(VORLU_TEE_DATA data, VORLU_TEE_DATA *padding_data) {
  const uint32_t p = SM4_BLOCK_SIZE - data.dsize % SM4_BLOCK_SIZE;
  uint8_t *buf = static_cast<uint8_t *>(calloc(data.dsize + p, 1));
  if (buf == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
  memcpy(buf, data.dptr, data.dsize);
  memset(buf + data.dsize, static_cast<int>(p), p);
  padding_data->dptr = buf;
  padding_data->dsize = data.dsize + p;
  return 0;
}

// The padded last piece of a 4096-byte plaintext is 4112 bytes, more than one
// exchange carries: its first 4096 bytes go with flag 0, the final block with
// flag 1, and the two outputs are joined in out_data. A failed first exchange
// leaves out_data as it was; any later failure leaves it null and 0.
VT_Result sm4_encrypt_in_two_exchanges(ALGO_SM4_CTX *context, VORLU_TEE_DATA padded, VORLU_TEE_DATA *out_data) {
  VORLU_TEE_DATA first{};
  VT_Result r = tee_algo_sm4_update_exe(context, 0, VORLU_TEE_DATA{padded.dptr, kMaxData}, &first);
  if (r != 0) return r;
  *out_data = first;
  // An exchange that maps to 0 without handing over output (a status word
  // of 0) leaves the piece with no output at all: nothing is joined.
  if (first.dptr == nullptr) return 0;

  VORLU_TEE_DATA second{};
  r = tee_algo_sm4_update_exe(context, 1, VORLU_TEE_DATA{padded.dptr + kMaxData, padded.dsize - kMaxData}, &second);
  uint8_t *joined = nullptr;
  if (r == 0 && second.dptr != nullptr) {
    joined = static_cast<uint8_t *>(realloc(out_data->dptr, out_data->dsize + second.dsize));
    if (joined == nullptr) r = TEEC_ERROR_OUT_OF_MEMORY;
  }
  if (joined != nullptr) {
    memcpy(joined + out_data->dsize, second.dptr, second.dsize);
    out_data->dptr = joined;
    out_data->dsize += second.dsize;
  } else {
    free(out_data->dptr);
    out_data->dptr = nullptr;
    out_data->dsize = 0;
  }
  free(second.dptr);
  return r;
}

// Pads the last piece (PKCS#7) and encrypts it: one exchange, or two for a
// 4096-byte piece.
VT_Result sm4_encrypt_for_lasted_update(ALGO_SM4_CTX *context, VORLU_TEE_DATA data, VORLU_TEE_DATA *out_data) {
  VORLU_TEE_DATA padded{};
  VT_Result r = add_padding_for_pkcs7(data, &padded);
  if (r != 0) {
    out_data->dptr = nullptr;
    out_data->dsize = 0;
    return r;
  }
  if (padded.dsize <= kMaxData)
    r = tee_algo_sm4_update_exe(context, 1, padded, out_data);
  else
    r = sm4_encrypt_in_two_exchanges(context, padded, out_data);
  free_secret(padded.dptr, padded.dsize);
  return r;
}

// crypto_engine removes the padding of the last piece of a decryption and
// refuses one whose padding does not hold (SM4_ERR_BAD_PADDING), so that a
// wrong key or a damaged ciphertext cannot pass for a plaintext. A piece
// that was all padding leaves no output: null and 0.
VT_Result sm4_decrypt_for_lasted_update(ALGO_SM4_CTX *context, VORLU_TEE_DATA data, VORLU_TEE_DATA *out_data) {
  const VT_Result r = tee_algo_sm4_update_exe(context, 1, data, out_data);
  if (r == 0 && out_data->dsize == 0) {
    free(out_data->dptr);
    out_data->dptr = nullptr;
  }
  return r;
}

}  // namespace

extern "C" {

VT_API VT_Result vorlu_tee_algo_random(uint32_t len, VORLU_TEE_DATA *data) {
  if (data == nullptr) return VT_ERR_BAD_PARAM;
  if (!length_in(len, kMaxData)) return VT_ERR_BAD_LENGTH;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  uint8_t *buf = static_cast<uint8_t *>(calloc(len, 1));
  if (buf == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes =
      TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_VALUE_OUTPUT); /* 0x2061 */
  op.params[0].value.a = len;
  set_memref(op, 1, buf, len);
  r = invoke_crypto_ta(CMD_GEN_RANDOM, &op);
  if (r == TEEC_SUCCESS) {
    data->dptr = buf;
    data->dsize = len;
    return 0;
  }
  free_secret(buf, len);
  data->dptr = nullptr;
  data->dsize = 0;
  return map_standard_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm2_keygen(uint8_t *pub_key, uint8_t *pri_key) {
  if (pub_key == nullptr || pri_key == nullptr) return VT_ERR_BAD_PARAM;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  sm2_key key{};
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_VALUE_OUTPUT); /* 0x2006 */
  set_memref(op, 0, &key, sizeof key);
  r = invoke_crypto_ta(CMD_SM2_GEN_KEY, &op);
  if (r == TEEC_SUCCESS) {
    memcpy(pub_key, key.pubkey, sizeof key.pubkey);
    memcpy(pri_key, key.privkey, sizeof key.privkey);
  }
  wipe_secret(&key, sizeof key);
  return map_standard_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm2_sign(VORLU_TEE_DATA data, const uint8_t *pub_key, const uint8_t *pri_key,
                                         uint8_t *sign_data) {
  if (data.dptr == nullptr || pub_key == nullptr || pri_key == nullptr || sign_data == nullptr) return VT_ERR_BAD_PARAM;
  if (!length_in(data.dsize, kMaxData)) return VT_ERR_BAD_LENGTH;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  // The TA derives the public key it signs with from the private key; the
  // request carries the whole pair all the same.
  sm2_key key = make_key_pair(pub_key, pri_key);
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT,
                                   TEEC_VALUE_OUTPUT); /* 0x2655 */
  set_memref(op, 0, &key, sizeof key);
  set_memref(op, 1, data.dptr, data.dsize);
  set_memref(op, 2, sign_data, SM2_SIGNATURE_SIZE);
  r = invoke_crypto_ta(CMD_SM2_SIGN, &op);
  wipe_secret(&key, sizeof key);
  return map_standard_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm2_verify(VORLU_TEE_DATA data, const uint8_t *pub_key, uint8_t *sign_data) {
  if (data.dptr == nullptr || pub_key == nullptr || sign_data == nullptr) return VT_ERR_BAD_PARAM;
  if (!length_in(data.dsize, kMaxData)) return VT_ERR_BAD_LENGTH;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                                   TEEC_VALUE_OUTPUT); /* 0x2555 */
  set_memref(op, 0, pub_key, SM2_PUBKEY_SIZE);
  set_memref(op, 1, data.dptr, data.dsize);
  set_memref(op, 2, sign_data, SM2_SIGNATURE_SIZE);
  r = invoke_crypto_ta(CMD_SM2_VERIFY, &op);
  return map_verification_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm2_encrypt(VORLU_TEE_DATA data, const uint8_t *pub_key, VORLU_TEE_DATA *out_data) {
  if (out_data == nullptr || data.dptr == nullptr || pub_key == nullptr) return VT_ERR_BAD_PARAM;
  if (!length_in(data.dsize, kMaxSm2Plaintext)) return VT_ERR_BAD_LENGTH;
  const VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  return sm2_transform(CMD_SM2_ENCRYPT, pub_key, SM2_PUBKEY_SIZE, data, out_data);
}

VT_API VT_Result vorlu_tee_algo_sm2_decrypt(VORLU_TEE_DATA data, const uint8_t *pub_key, const uint8_t *pri_key,
                                            VORLU_TEE_DATA *out_data) {
  if (out_data == nullptr || data.dptr == nullptr || pub_key == nullptr || pri_key == nullptr) return VT_ERR_BAD_PARAM;
  if (!length_in(data.dsize, kMaxData)) return VT_ERR_BAD_LENGTH;
  const VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  sm2_key key = make_key_pair(pub_key, pri_key);
  const VT_Result res = sm2_transform(CMD_SM2_DECRYPT, &key, sizeof key, data, out_data);
  wipe_secret(&key, sizeof key);
  return res;
}

VT_API VT_Result vorlu_tee_algo_sm3_init(ALGO_SM3_CTX **context) {
  if (context == nullptr) return VT_ERR_BAD_PARAM;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  auto *c = static_cast<ALGO_SM3_CTX *>(calloc(1, sizeof(ALGO_SM3_CTX)));
  if (c == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
  r = stream_open(c->ctx, kSm3Block);
  if (r != 0) {
    free(c);
    return r;
  }
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes =
      TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_VALUE_OUTPUT); /* the TA sees 0x2006 */
  stream_set_ref(c->ctx, op, 0, kStateAt, sizeof c->content);
  r = stream_invoke(c->ctx, CMD_SM3_INIT, &op);
  stream_take_output(c->ctx, op, 0, kStateAt, c->content, sizeof c->content);
  if (r == TEEC_SUCCESS) {
    *context = c;
    return 0;
  }
  stream_close(c->ctx);
  free(c);
  *context = nullptr;
  return map_standard_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm3_update(ALGO_SM3_CTX *context, VORLU_TEE_DATA data) {
  if (data.dptr == nullptr || context == nullptr) return VT_ERR_BAD_PARAM;
  if (!length_in(data.dsize, kMaxData)) return VT_ERR_BAD_LENGTH;
  if (!stream_is_open(context->ctx)) return TEEC_ERROR_BAD_STATE;
  VT_Result r = fingerprint_gate();
  if (r != 0) {
    stream_close(context->ctx);
    return r;
  }
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INOUT, TEEC_MEMREF_PARTIAL_INPUT, TEEC_NONE,
                                   TEEC_VALUE_OUTPUT); /* the TA sees 0x2057 */
  send_state(context->ctx, op, 0, context->content, sizeof context->content);
  send_piece(context->ctx, op, 1, kSm3PieceAt, data.dptr, data.dsize);
  r = map_standard_result(stream_invoke(context->ctx, CMD_SM3_UPDATE, &op), op);
  stream_take_output(context->ctx, op, 0, kStateAt, context->content, sizeof context->content);
  if (r != 0) stream_close(context->ctx);
  return r;
}

VT_API VT_Result vorlu_tee_algo_sm3_finalize(ALGO_SM3_CTX *context, uint8_t *digest) {
  if (context == nullptr || digest == nullptr) return VT_ERR_BAD_PARAM;
  if (!stream_is_open(context->ctx)) return TEEC_ERROR_BAD_STATE;
  VT_Result r = fingerprint_gate();
  if (r == 0) {
    TEEC_Operation op;
    memset(&op, 0, sizeof op);
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INPUT, TEEC_MEMREF_PARTIAL_OUTPUT, TEEC_NONE,
                                     TEEC_VALUE_OUTPUT); /* the TA sees 0x2065 */
    send_state(context->ctx, op, 0, context->content, sizeof context->content);
    stream_set_ref(context->ctx, op, 1, kSm3PieceAt, SM3_DIGEST_SIZE);
    const TEEC_Result done = stream_invoke(context->ctx, CMD_SM3_DO_FINAL, &op);
    stream_take_output(context->ctx, op, 1, kSm3PieceAt, digest, SM3_DIGEST_SIZE);
    r = map_standard_result(done, op);
  }
  stream_close(context->ctx);
  return r;
}

VT_API void vorlu_tee_algo_sm3_abort(ALGO_SM3_CTX *context) {
  if (context == nullptr) return;
  stream_close(context->ctx);
  wipe_secret(context->content, sizeof context->content);
}

VT_API VT_Result vorlu_tee_algo_sm4_init(ALGO_SM4_CTX **context, ALGO_SM4_OP_MODE mode, ALGO_SM4_OP_TYPE type,
                                         const uint8_t *key, const uint8_t *iv) {
  // Compared as unsigned so that a negative enum value is out of range too.
  if (context == nullptr || static_cast<uint32_t>(mode) > SM4_MODE_CBC ||
      static_cast<uint32_t>(type) > SM4_CRYPTO_DECRYPT || key == nullptr || (mode == SM4_MODE_CBC && iv == nullptr))
    return VT_ERR_BAD_PARAM;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  auto *c = static_cast<ALGO_SM4_CTX *>(calloc(1, sizeof(ALGO_SM4_CTX)));
  if (c == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
  r = stream_open(c->ctx, kSm4Block);
  if (r != 0) {
    free(c);
    return r;
  }
  // Key, then the IV in CBC mode or zeros in ECB mode.
  uint8_t key_iv[SM4_KEY_IV_SIZE] = {};
  memcpy(key_iv, key, SM4_KEY_SIZE);
  if (mode == SM4_MODE_CBC) memcpy(key_iv + SM4_KEY_SIZE, iv, SM4_BLOCK_SIZE);
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_PARTIAL_INPUT, TEEC_MEMREF_PARTIAL_OUTPUT,
                                   TEEC_VALUE_OUTPUT); /* the TA sees 0x2651 */
  op.params[0].value.a = static_cast<uint32_t>(type);
  op.params[0].value.b = static_cast<uint32_t>(mode);
  send_piece(c->ctx, op, 1, kSm4InAt, key_iv, sizeof key_iv);
  stream_set_ref(c->ctx, op, 2, kStateAt, sizeof c->content);
  r = stream_invoke(c->ctx, CMD_SM4_INIT, &op);
  stream_take_output(c->ctx, op, 2, kStateAt, c->content, sizeof c->content);
  wipe_secret(key_iv, sizeof key_iv);
  wipe_secret(stream_block(c->ctx) + kSm4InAt, sizeof key_iv);
  if (r == TEEC_SUCCESS) {
    *context = c;
    return 0;
  }
  end_sm4_stream(c);
  free(c);
  *context = nullptr;
  return map_standard_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm4_update(ALGO_SM4_CTX *context, ALGO_SM4_OP_TYPE type, VORLU_TEE_DATA data,
                                           const uint32_t flag, VORLU_TEE_DATA *out_data) {
  if (out_data == nullptr || data.dptr == nullptr || context == nullptr) return VT_ERR_BAD_PARAM;
  if (!length_in(data.dsize, kMaxData)) return VT_ERR_BAD_LENGTH;
  const bool last_of_encryption = flag != 0 && type == SM4_CRYPTO_ENCRYPT;
  if (!last_of_encryption && data.dsize % SM4_BLOCK_SIZE != 0) return VT_ERR_BAD_LENGTH;
  if (!stream_is_open(context->ctx)) return TEEC_ERROR_BAD_STATE;
  VT_Result r = fingerprint_gate();
  if (r != 0) {
    end_sm4_stream(context);
    return r;
  }
  if (flag == 0) {
    r = tee_algo_sm4_update_exe(context, 0, data, out_data);
    if (r != 0) end_sm4_stream(context);
    return r;
  }
  r = last_of_encryption ? sm4_encrypt_for_lasted_update(context, data, out_data)
                         : sm4_decrypt_for_lasted_update(context, data, out_data);
  end_sm4_stream(context);
  return r;
}

VT_API void vorlu_tee_algo_sm4_abort(ALGO_SM4_CTX *context) {
  if (context != nullptr) end_sm4_stream(context);
}

}  // extern "C"
