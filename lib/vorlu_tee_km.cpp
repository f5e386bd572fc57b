// SM2 keys held by the storage TA: key generation, signing and verification
// by identifier (under the empty distinguishing identifier, under the
// caller's, or over a digest the caller computed), and the public half of a
// held key. The private key never reaches this process.
#include <cstdlib>
#include <cstring>

#include "storage_request.h"
#include "vt_export.h"

namespace {

constexpr uint32_t kPubKeySize = 64;
constexpr uint32_t kSignatureSize = 64;

// Sign and verify: the message comes first, then the identifier and the
// signature; there is no upper length here (the storage TA has its own).
bool message_request_ok(const unsigned char *km_id, const VORLU_TEE_DATA &data, const uint8_t *sign_data) {
  if (data.dptr == nullptr || data.dsize == 0) return false;
  return storage_id_present(km_id) && sign_data != nullptr;
}

// A sign or verify request and the record it points at, kept together so
// the record outlives the invocation.
struct message_request {
  id_with_auth rec;
  TEEC_Operation op;
};

// P0 the identifier record, P1 the message, P2 the 64-byte signature in the
// direction p2_type gives, P3 the status value. Returns the TEE result; the
// status word stays in req.op.
TEEC_Result send_message_request(message_request &req, uint32_t command_id, uint32_t p2_type,
                                 const unsigned char *km_id, const VORLU_TEE_DATA &data, uint8_t *sign_data,
                                 const uint8_t *digest) {
  memset(&req.op, 0, sizeof req.op);
  req.op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, p2_type, TEEC_VALUE_OUTPUT);
  req.op.params[0].tmpref.buffer = &req.rec;
  req.op.params[0].tmpref.size = make_id_with_auth(req.rec, digest, km_id);
  req.op.params[1].tmpref.buffer = data.dptr;
  req.op.params[1].tmpref.size = data.dsize;
  req.op.params[2].tmpref.buffer = sign_data;
  req.op.params[2].tmpref.size = kSignatureSize;
  return invoke_storage_ta(command_id, &req.op);
}

// P1 of the commands with an identifier: its length (2 bytes, big-endian),
// the identifier, then the message, in one heap buffer released by the
// destructor; empty when the allocation failed.
struct identified_message {
  uint8_t *bytes = nullptr;
  uint32_t size = 0;
  identified_message(const VORLU_TEE_DATA &id, const VORLU_TEE_DATA &data) {
    const size_t total = 2u + id.dsize + data.dsize;
    if (total > UINT32_MAX) return;
    bytes = static_cast<uint8_t *>(malloc(total));
    if (bytes == nullptr) return;
    bytes[0] = static_cast<uint8_t>(id.dsize >> 8);
    bytes[1] = static_cast<uint8_t>(id.dsize);
    if (id.dsize != 0) memcpy(bytes + 2, id.dptr, id.dsize);
    if (data.dsize != 0) memcpy(bytes + 2 + id.dsize, data.dptr, data.dsize);
    size = static_cast<uint32_t>(total);
  }
  ~identified_message() { free(bytes); }
  identified_message(const identified_message &) = delete;
  identified_message &operator=(const identified_message &) = delete;
};

// A buffer that may be empty: its pointer may be NULL only when its length is 0.
bool buffer_ok(const VORLU_TEE_DATA &d) { return d.dptr != nullptr || d.dsize == 0; }

// Sign or verify under an identifier: arguments, fingerprint, P1 formed,
// request sent. verification chooses the direction of P2 and the mapping.
VT_Result identified_request(uint32_t command_id, bool verification, const unsigned char *km_id,
                             const VORLU_TEE_DATA &data, const VORLU_TEE_DATA &id, uint8_t *sign_data) {
  if (!storage_id_present(km_id) || sign_data == nullptr || !buffer_ok(data) || !buffer_ok(id)) return VT_ERR_BAD_PARAM;
  if (id.dsize > VORLU_TEE_SM2_ID_MAX_LEN) return VT_ERR_BAD_LENGTH;
  uint8_t digest[32] = {};
  const VT_Result res = check_app_sign(digest);
  if (res != 0) return res;
  identified_message p1(id, data);
  if (p1.bytes == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
  message_request req;
  const TEEC_Result r =
      send_message_request(req, command_id, verification ? TEEC_MEMREF_TEMP_INPUT : TEEC_MEMREF_TEMP_OUTPUT, km_id,
                           VORLU_TEE_DATA{p1.bytes, p1.size}, sign_data, digest);
  return verification ? map_verification_result(r, req.op) : map_standard_result(r, req.op);
}

// Sign or verify a digest the caller computed (32 bytes).
VT_Result digest_request(uint32_t command_id, bool verification, const unsigned char *km_id, const uint8_t *digest_e,
                         uint8_t *sign_data) {
  if (!storage_id_present(km_id) || digest_e == nullptr || sign_data == nullptr) return VT_ERR_BAD_PARAM;
  uint8_t digest[32] = {};
  const VT_Result res = check_app_sign(digest);
  if (res != 0) return res;
  uint8_t e[32];
  memcpy(e, digest_e, sizeof e);
  message_request req;
  const TEEC_Result r =
      send_message_request(req, command_id, verification ? TEEC_MEMREF_TEMP_INPUT : TEEC_MEMREF_TEMP_OUTPUT, km_id,
                           VORLU_TEE_DATA{e, sizeof e}, sign_data, digest);
  return verification ? map_verification_result(r, req.op) : map_standard_result(r, req.op);
}

}  // namespace

extern "C" {

VT_API VT_Result vorlu_tee_km_sm2_keygen(const unsigned char *km_id, uint8_t *pub_key) {
  if (!storage_id_present(km_id) || pub_key == nullptr) return VT_ERR_BAD_PARAM;
  uint8_t digest[32] = {};
  const VT_Result res = check_app_sign(digest);
  if (res != 0) return res;

  id_with_auth rec;
  TEEC_Operation op;
  prepare_id_output_request(op, rec, digest, km_id, pub_key, kPubKeySize);
  return map_standard_result(invoke_storage_ta(CMD_KM_SM2_GEN_KEY, &op), op);
}

VT_API VT_Result vorlu_tee_km_sm2_sign(const unsigned char *km_id, VORLU_TEE_DATA data, uint8_t *sign_data) {
  if (!message_request_ok(km_id, data, sign_data)) return VT_ERR_BAD_PARAM;
  uint8_t digest[32] = {};
  const VT_Result res = check_app_sign(digest);
  if (res != 0) return res;

  message_request req;
  const TEEC_Result r =
      send_message_request(req, CMD_KM_SM2_SIGN, TEEC_MEMREF_TEMP_OUTPUT, km_id, data, sign_data, digest); /* 0x2655 */
  return map_standard_result(r, req.op);
}

VT_API VT_Result vorlu_tee_km_sm2_verify(const unsigned char *km_id, VORLU_TEE_DATA data, uint8_t *sign_data) {
  if (!message_request_ok(km_id, data, sign_data)) return VT_ERR_BAD_PARAM;
  uint8_t digest[32] = {};
  const VT_Result res = check_app_sign(digest);
  if (res != 0) return res;

  message_request req;
  const TEEC_Result r =
      send_message_request(req, CMD_KM_SM2_VERIFY, TEEC_MEMREF_TEMP_INPUT, km_id, data, sign_data, digest); /* 0x2555 */
  return map_verification_result(r, req.op);
}

VT_API VT_Result vorlu_tee_km_sm2_sign_with_id(const unsigned char *km_id, VORLU_TEE_DATA data, VORLU_TEE_DATA id,
                                               uint8_t *sign_data) {
  return identified_request(CMD_KM_SM2_SIGN_WITH_ID, false, km_id, data, id, sign_data); /* 0x2655 */
}

VT_API VT_Result vorlu_tee_km_sm2_verify_with_id(const unsigned char *km_id, VORLU_TEE_DATA data, VORLU_TEE_DATA id,
                                                 uint8_t *sign_data) {
  return identified_request(CMD_KM_SM2_VERIFY_WITH_ID, true, km_id, data, id, sign_data); /* 0x2555 */
}

VT_API VT_Result vorlu_tee_km_sm2_sign_digest(const unsigned char *km_id, const uint8_t *digest, uint8_t *sign_data) {
  return digest_request(CMD_KM_SM2_SIGN_DIGEST, false, km_id, digest, sign_data); /* 0x2655 */
}

VT_API VT_Result vorlu_tee_km_sm2_verify_digest(const unsigned char *km_id, const uint8_t *digest, uint8_t *sign_data) {
  return digest_request(CMD_KM_SM2_VERIFY_DIGEST, true, km_id, digest, sign_data); /* 0x2555 */
}

VT_API VT_Result vorlu_tee_km_sm2_pubkey(const unsigned char *km_id, uint8_t *pub_key) {
  if (!storage_id_present(km_id) || pub_key == nullptr) return VT_ERR_BAD_PARAM;
  uint8_t digest[32] = {};
  const VT_Result res = check_app_sign(digest);
  if (res != 0) return res;

  id_with_auth rec;
  TEEC_Operation op;
  prepare_id_output_request(op, rec, digest, km_id, pub_key, kPubKeySize);
  return map_standard_result(invoke_storage_ta(CMD_KM_SM2_PUBKEY, &op), op); /* 0x2065 */
}

VT_API VT_Result vorlu_tee_km_delete(const unsigned char *km_id) {
  if (!storage_id_present(km_id)) return VT_ERR_BAD_PARAM;
  uint8_t digest[32] = {};
  const VT_Result res = check_app_sign(digest);
  if (res != 0) return res;

  id_with_auth rec;
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE, TEEC_VALUE_OUTPUT); /* 0x2005 */
  op.params[0].tmpref.buffer = &rec;
  op.params[0].tmpref.size = make_id_with_auth(rec, digest, km_id);
  return map_standard_result(invoke_storage_ta(CMD_KM_DELETE, &op), op);
}

}  // extern "C"
