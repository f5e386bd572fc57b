// Secure objects: store, fetch, update and delete, each a request (fetch
// two) to the storage TA carrying the caller fingerprint. Update is one
// request that replaces the object in one step; with a storage TA that
// lacks that command it falls back to up to four.
#include <cstdlib>
#include <cstring>

#include "secret_memory.h"
#include "storage_request.h"
#include "vt_export.h"

namespace {

// The largest object store accepts, and so the largest fetch hands over.
constexpr uint32_t kMaxObject = 4096;
// TEE_ERROR_CORRUPT_OBJECT: the storage TA holds the object but its record
// fails authentication.
constexpr VT_Result kCorruptObject = 0xF0100001u;
constexpr secdata_type_t kObjectType = 0;
constexpr secdata_perm_t kObjectPerm = 7;

bool store_arguments_ok(const unsigned char *sec_obj_id, const VORLU_TEE_DATA &data, VT_Result *refusal) {
  if (!storage_id_present(sec_obj_id) || data.dptr == nullptr) {
    *refusal = VT_ERR_BAD_PARAM;
    return false;
  }
  if (data.dsize < 1 || data.dsize > kMaxObject) {
    *refusal = VT_ERR_BAD_LENGTH;
    return false;
  }
  return true;
}

VT_Result fingerprint(uint8_t (&digest)[32]) {
  memset(digest, 0, sizeof digest);
  return check_app_sign(digest);
}

void release_content(VORLU_TEE_DATA &data) {
  free_secret(data.dptr, data.dsize);
  data.dptr = nullptr;
  data.dsize = 0;
}

// Command 1 (store), or 13 (update), with the secure_data_attr record and
// the content; *raw receives the TA's own result. The arguments were checked
// by the caller.
VT_Result send_content(uint32_t command, const unsigned char *sec_obj_id, const uint8_t *digest,
                       const VORLU_TEE_DATA &data, TEEC_Result *raw) {
  secure_data_attr attr;
  memset(&attr, 0, sizeof attr);
  attr.type = kObjectType;
  attr.perm = kObjectPerm;
  memcpy(attr.auth_data, digest, sizeof attr.auth_data);
  const uint32_t n = copy_storage_id(attr.sdata_id, sec_obj_id);

  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                                   TEEC_VALUE_OUTPUT); /* 0x2555 */
  op.params[0].tmpref.buffer = &attr;
  op.params[0].tmpref.size = offsetof(secure_data_attr, sdata_id) + n + 1;
  op.params[1].tmpref.buffer = data.dptr;
  op.params[1].tmpref.size = data.dsize;
  op.params[2].tmpref.buffer = nullptr;
  op.params[2].tmpref.size = 0;
  *raw = invoke_storage_ta(command, &op);
  return map_standard_result(*raw, op);
}

// Command 1; the fallback update also uses it to put back content it
// fetched.
VT_Result send_store(const unsigned char *sec_obj_id, const uint8_t *digest, const VORLU_TEE_DATA &data) {
  TEEC_Result raw = TEEC_SUCCESS;
  return send_content(CMD_SOS_STORE, sec_obj_id, digest, data, &raw);
}

// Command 2.
VT_Result send_delete(const unsigned char *sec_obj_id, const uint8_t *digest) {
  id_with_auth rec;
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE, TEEC_VALUE_OUTPUT); /* 0x2005 */
  op.params[0].tmpref.buffer = &rec;
  op.params[0].tmpref.size = make_id_with_auth(rec, digest, sec_obj_id);
  return map_standard_result(invoke_storage_ta(CMD_SOS_DELETE, &op), op);
}

// Command 4 with the fingerprint the caller already holds.
VT_Result vorlu_tee_sos_read_info(const unsigned char *sec_obj_id, uint8_t *digest, secure_data_info *info) {
  memset(info, 0, sizeof *info);
  if (!storage_id_present(sec_obj_id)) return VT_ERR_BAD_PARAM;
  id_with_auth rec;
  TEEC_Operation op;
  prepare_id_output_request(op, rec, digest, sec_obj_id, info, sizeof *info);
  return map_standard_result(invoke_storage_ta(CMD_SOS_READ_INFO, &op), op);
}

// Read info, then command 3 into a buffer of the size found: two sessions,
// not atomic. A read-info failure leaves *data as it was.
VT_Result fetch_content(const unsigned char *sec_obj_id, uint8_t *digest, VORLU_TEE_DATA *data) {
  secure_data_info info;
  const VT_Result res = vorlu_tee_sos_read_info(sec_obj_id, digest, &info);
  if (res != 0) return res;
  // The library never stores an empty object nor one above kMaxObject, so
  // such a size can only come from a storage TA that broke its side of the
  // interface: refused before anything is allocated, and no fetch is sent.
  if (info.size == 0 || info.size > kMaxObject) return TEEC_ERROR_BAD_FORMAT;
  uint8_t *buf = static_cast<uint8_t *>(calloc(info.size, 1));
  if (buf == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;

  id_with_auth rec;
  TEEC_Operation op;
  prepare_id_output_request(op, rec, digest, sec_obj_id, buf, info.size);
  const TEEC_Result r = invoke_storage_ta(CMD_SOS_FETCH, &op);
  if (r == TEEC_SUCCESS) {
    data->dptr = buf;
    data->dsize = info.size;
    return 0;
  }
  VORLU_TEE_DATA failed = {buf, info.size};
  release_content(failed);
  data->dptr = nullptr;
  data->dsize = 0;
  return map_standard_result(r, op);
}

// The update of a storage TA without command 13: read, delete, store.
// It keeps the current content in hand before it deletes, so that a store
// of the new content that fails can put the old one back: the object is not
// lost to a refused store. What remains is the window between the deletion
// and the store: if this process or the TEE dies in it, the object is gone;
// and nothing stops another process from changing the object between these
// requests. A damaged object (its read answers TEE_ERROR_CORRUPT_OBJECT) has
// no content left to keep: it is deleted and the new content stored, so
// that update can replace it.
VT_Result update_by_delete_and_store(const unsigned char *sec_obj_id, uint8_t *digest, const VORLU_TEE_DATA &data) {
  VORLU_TEE_DATA old = {nullptr, 0};
  VT_Result res = fetch_content(sec_obj_id, digest, &old);
  const bool damaged = res == kCorruptObject;
  if (res != 0 && !damaged) return res;
  // A status word of 0 behind VT_ERR_TA_STATUS maps to 0 without handing
  // over content; with nothing to put back, the update does not go ahead.
  if (!damaged && old.dptr == nullptr) return TEEC_ERROR_NO_DATA;

  res = send_delete(sec_obj_id, digest);
  if (res == 0) {
    res = send_store(sec_obj_id, digest, data);
    // The store's failure is the answer; putting back the old content is
    // the best that can be done, and its own outcome changes nothing here.
    if (res != 0 && !damaged) (void)send_store(sec_obj_id, digest, old);
  }
  release_content(old);
  return res;
}

}  // namespace

extern "C" {

VT_API VT_Result vorlu_tee_sos_store(const unsigned char *sec_obj_id, const VORLU_TEE_DATA data) {
  VT_Result res = 0;
  if (!store_arguments_ok(sec_obj_id, data, &res)) return res;
  uint8_t digest[32];
  res = fingerprint(digest);
  if (res != 0) return res;
  return send_store(sec_obj_id, digest, data);
}

VT_API VT_Result vorlu_tee_sos_fetch(const unsigned char *sec_obj_id, VORLU_TEE_DATA *data) {
  if (!storage_id_present(sec_obj_id) || data == nullptr) return VT_ERR_BAD_PARAM;
  uint8_t digest[32];
  const VT_Result res = fingerprint(digest);
  if (res != 0) return res;
  return fetch_content(sec_obj_id, digest, data);
}

// Command 13 replaces the object in one step: after a crash of anything at
// any moment the object holds its old content or its new one. A storage TA
// that answers TEE_ERROR_NOT_SUPPORTED (one that predates the command) gets
// the delete-then-store of update_by_delete_and_store.
VT_API VT_Result vorlu_tee_sos_update(const unsigned char *sec_obj_id, const VORLU_TEE_DATA data) {
  VT_Result res = 0;
  if (!store_arguments_ok(sec_obj_id, data, &res)) return res;
  uint8_t digest[32];
  res = fingerprint(digest);
  if (res != 0) return res;
  TEEC_Result raw = TEEC_SUCCESS;
  res = send_content(CMD_SOS_UPDATE, sec_obj_id, digest, data, &raw);
  if (raw != TEEC_ERROR_NOT_SUPPORTED) return res;
  return update_by_delete_and_store(sec_obj_id, digest, data);
}

VT_API VT_Result vorlu_tee_sos_delete(const unsigned char *sec_obj_id) {
  if (!storage_id_present(sec_obj_id)) return VT_ERR_BAD_PARAM;
  uint8_t digest[32];
  const VT_Result res = fingerprint(digest);
  if (res != 0) return res;
  return send_delete(sec_obj_id, digest);
}

}  // extern "C"
