// SM2 signatures under a caller's distinguishing identifier, over a digest
// the caller formed, and over messages of any length: requests to
// crypto_engine's commands 41 to 44 and, for long messages, its SM3 stream.
//
// The key pair sent with a signing request is wiped before the call returns,
// as the other SM2 operations wipe theirs.
#include <cstdlib>
#include <cstring>

#include "crypto_engine_ta.h"
#include "crypto_requests.h"
#include "result_mapping.h"
#include "secret_memory.h"
#include "sm2_message_digest.h"
#include "stream_session.h"
#include "vorlu_tee_client.h"
#include "vt_export.h"

static_assert(VORLU_TEE_SM2_ID_MAX_LEN == SM2_ID_MAX_SIZE, "the library admits the identifiers the TA takes");
static_assert(sizeof(VORLU_TEE_SM2_DEFAULT_ID) - 1 == VORLU_TEE_SM2_DEFAULT_ID_LEN, "the default is 16 bytes");

namespace {

// The message bound of the requests that carry the message whole.
constexpr uint32_t kMaxData = 4096;

// A bytes argument of length 0 may have no buffer; any other needs one.
bool buffer_missing(VORLU_TEE_DATA d) { return d.dptr == nullptr && d.dsize != 0; }

// Signing and verification: P0 the key (and identifier), P1 the message or
// digest, P2 the signature; 0x2655 when the TA writes the signature.
TEEC_Operation signature_op(bool signing, const void *p0, size_t p0_size, const void *p1, size_t p1_size,
                            const uint8_t *sig) {
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                                   signing ? TEEC_MEMREF_TEMP_OUTPUT : TEEC_MEMREF_TEMP_INPUT, TEEC_VALUE_OUTPUT);
  set_memref(op, 0, p0, p0_size);
  set_memref(op, 1, p1, p1_size);
  set_memref(op, 2, sig, SM2_SIGNATURE_SIZE);
  return op;
}

// The key (key_size bytes) with the identifier behind it, in a new heap
// buffer of key_size + id.dsize bytes; NULL when the heap has no room.
uint8_t *key_and_identifier(const void *key, size_t key_size, VORLU_TEE_DATA id) {
  uint8_t *buf = static_cast<uint8_t *>(calloc(key_size + id.dsize, 1));
  if (buf == nullptr) return nullptr;
  memcpy(buf, key, key_size);
  if (id.dsize != 0) memcpy(buf + key_size, id.dptr, id.dsize);
  return buf;
}

// The signature of the digest e with key, or the verdict on sig for e under
// pub_key, on the open session of field.
VT_Result sign_digest_on(StreamField &field, const sm2_key *key, const uint8_t *e, uint8_t *sig) {
  TEEC_Operation op = signature_op(true, key, sizeof *key, e, SM3_DIGEST_SIZE, sig);
  return map_standard_result(stream_invoke(field, CMD_SM2_SIGN_DIGEST, &op), op);
}
VT_Result verify_digest_on(StreamField &field, const uint8_t *pub_key, const uint8_t *e, const uint8_t *sig) {
  TEEC_Operation op = signature_op(false, pub_key, SM2_PUBKEY_SIZE, e, SM3_DIGEST_SIZE, sig);
  return map_verification_result(stream_invoke(field, CMD_SM2_VERIFY_DIGEST, &op), op);
}

// The digest of a message of any length, then the digest command, on one
// session: no other client takes crypto_engine between the two. With a key
// the message is signed into sig; Z holds the caller's public key, which the
// TA cannot check against the private key it signs with, so the signature
// is verified under that key before it is handed out (a mismatch gives
// VT_ERR_KEY_MISMATCH, a failed check its failure, both with 64 zero
// bytes in sig). Without a key, the verdict on sig.
VT_Result over_message_digest(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key, const sm2_key *key,
                              uint8_t *sig) {
  alignas(8) StreamField field = {};
  VT_Result r = stream_open(field, SM2_MESSAGE_DIGEST_BLOCK);
  if (r != 0) return r;
  uint8_t e[SM3_DIGEST_SIZE];
  r = sm2_message_digest(field, data, id, pub_key, e);
  if (r == 0 && key == nullptr) {
    r = verify_digest_on(field, pub_key, e, sig);
  } else if (r == 0) {
    r = sign_digest_on(field, key, e, sig);
    const VT_Result verdict = r == 0 ? verify_digest_on(field, pub_key, e, sig) : 0;
    if (verdict != 0) {
      memset(sig, 0, SM2_SIGNATURE_SIZE);
      r = verdict == 1 ? VT_ERR_KEY_MISMATCH : verdict;
    }
  }
  stream_close(field);
  return r;
}

}  // namespace

extern "C" {

VT_API VT_Result vorlu_tee_algo_sm2_sign_with_id(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key,
                                                 const uint8_t *pri_key, uint8_t *sign_data) {
  if (data.dptr == nullptr || buffer_missing(id) || pub_key == nullptr || pri_key == nullptr || sign_data == nullptr)
    return VT_ERR_BAD_PARAM;
  if (!length_in(data.dsize, kMaxData) || id.dsize > VORLU_TEE_SM2_ID_MAX_LEN) return VT_ERR_BAD_LENGTH;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  sm2_key key = make_key_pair(pub_key, pri_key);
  uint8_t *request = key_and_identifier(&key, sizeof key, id);
  wipe_secret(&key, sizeof key);
  if (request == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
  TEEC_Operation op = signature_op(true, request, sizeof key + id.dsize, data.dptr, data.dsize, sign_data);
  r = invoke_crypto_ta(CMD_SM2_SIGN_WITH_ID, &op);
  free_secret(request, sizeof key + id.dsize);
  return map_standard_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm2_verify_with_id(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key,
                                                   const uint8_t *sign_data) {
  if (data.dptr == nullptr || buffer_missing(id) || pub_key == nullptr || sign_data == nullptr) return VT_ERR_BAD_PARAM;
  if (!length_in(data.dsize, kMaxData) || id.dsize > VORLU_TEE_SM2_ID_MAX_LEN) return VT_ERR_BAD_LENGTH;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  uint8_t *request = key_and_identifier(pub_key, SM2_PUBKEY_SIZE, id);
  if (request == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
  TEEC_Operation op = signature_op(false, request, SM2_PUBKEY_SIZE + id.dsize, data.dptr, data.dsize, sign_data);
  r = invoke_crypto_ta(CMD_SM2_VERIFY_WITH_ID, &op);
  free(request);
  return map_verification_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm2_sign_digest(const uint8_t *digest, const uint8_t *pub_key, const uint8_t *pri_key,
                                                uint8_t *sign_data) {
  if (digest == nullptr || pub_key == nullptr || pri_key == nullptr || sign_data == nullptr) return VT_ERR_BAD_PARAM;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  sm2_key key = make_key_pair(pub_key, pri_key);
  TEEC_Operation op = signature_op(true, &key, sizeof key, digest, SM3_DIGEST_SIZE, sign_data);
  r = invoke_crypto_ta(CMD_SM2_SIGN_DIGEST, &op);
  wipe_secret(&key, sizeof key);
  return map_standard_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm2_verify_digest(const uint8_t *digest, const uint8_t *pub_key,
                                                  const uint8_t *sign_data) {
  if (digest == nullptr || pub_key == nullptr || sign_data == nullptr) return VT_ERR_BAD_PARAM;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  TEEC_Operation op = signature_op(false, pub_key, SM2_PUBKEY_SIZE, digest, SM3_DIGEST_SIZE, sign_data);
  r = invoke_crypto_ta(CMD_SM2_VERIFY_DIGEST, &op);
  return map_verification_result(r, op);
}

VT_API VT_Result vorlu_tee_algo_sm2_digest(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key,
                                           uint8_t *digest) {
  if (buffer_missing(data) || buffer_missing(id) || pub_key == nullptr || digest == nullptr) return VT_ERR_BAD_PARAM;
  if (id.dsize > VORLU_TEE_SM2_ID_MAX_LEN) return VT_ERR_BAD_LENGTH;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  alignas(8) StreamField field = {};
  r = stream_open(field, SM2_MESSAGE_DIGEST_BLOCK);
  if (r != 0) return r;
  r = sm2_message_digest(field, data, id, pub_key, digest);
  stream_close(field);
  return r;
}

VT_API VT_Result vorlu_tee_algo_sm2_sign_message(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key,
                                                 const uint8_t *pri_key, uint8_t *sign_data) {
  if (buffer_missing(data) || buffer_missing(id) || pub_key == nullptr || pri_key == nullptr || sign_data == nullptr)
    return VT_ERR_BAD_PARAM;
  if (id.dsize > VORLU_TEE_SM2_ID_MAX_LEN) return VT_ERR_BAD_LENGTH;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  sm2_key key = make_key_pair(pub_key, pri_key);
  r = over_message_digest(data, id, pub_key, &key, sign_data);
  wipe_secret(&key, sizeof key);
  return r;
}

VT_API VT_Result vorlu_tee_algo_sm2_verify_message(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key,
                                                   const uint8_t *sign_data) {
  if (buffer_missing(data) || buffer_missing(id) || pub_key == nullptr || sign_data == nullptr) return VT_ERR_BAD_PARAM;
  if (id.dsize > VORLU_TEE_SM2_ID_MAX_LEN) return VT_ERR_BAD_LENGTH;
  VT_Result r = fingerprint_gate();
  if (r != 0) return r;
  return over_message_digest(data, id, pub_key, nullptr, const_cast<uint8_t *>(sign_data));
}

}  // extern "C"
