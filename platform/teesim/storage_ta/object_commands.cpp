// Secure objects: store, delete, fetch and read info.
#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "commands.h"
#include "owner_check.h"
#include "record_seal.h"
#include "request_fields.h"

namespace {

constexpr uint32_t kTypesStore = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                                 TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
constexpr uint32_t kTypesDelete =
    TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
constexpr uint32_t kTypesRead = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
                                                TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
static_assert(kTypesStore == 0x2555 && kTypesDelete == 0x2005 && kTypesRead == 0x2065);

constexpr uint32_t kInfoSize = 12;

record_key object_key(const request_id &id) { return record_key{RECORD_OBJECT, id.auth_data, id.ident, id.ident_len}; }

// The first steps of delete, fetch and read info: types word, then record.
TEE_Result read_request(const char *command, uint32_t types, uint32_t expected, const TEE_Param &p0, request_id *id) {
  const TEE_Result res = check_param_types(command, types, expected);
  return res == TEE_SUCCESS ? parse_id_with_auth(p0, id) : res;
}

// The object named by id, opened into content.
TEE_Result load_object(storage_state &st, const request_id &id, record_row *row, std::vector<uint8_t> *content) {
  const record_key key = object_key(id);
  TEE_Result res = record_db_find(st.db, key, row);
  if (res != TEE_SUCCESS) return res;
  content->assign(record_plain_size(*row), 0);
  return record_unseal(st.device_key, key, *row, content->data());
}

void wipe(std::vector<uint8_t> &content) { OPENSSL_cleanse(content.data(), content.size()); }

}  // namespace

TEE_Result do_sos_store(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]) {
  TEE_Result res = check_param_types("store", types, kTypesStore);
  if (res != TEE_SUCCESS) return res;
  request_id id;
  record_row row;
  res = parse_secure_data_attr(params[0], &id, &row.type, &row.perm);
  if (res != TEE_SUCCESS) return res;
  const TEE_Param &content = params[1];
  if (content.memref.buffer == nullptr || content.memref.size == 0) {
    EMSG("store: empty content refused");
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (content.memref.size > st.max_object) {
    EMSG("store: content of %zu bytes exceeds the limit of %u", content.memref.size, st.max_object);
    return TEE_ERROR_EXCESS_DATA;
  }
  if (params[2].memref.size != 0) {
    EMSG("store: P2 must be empty");
    return TEE_ERROR_BAD_PARAMETERS;
  }
  res = check_owner(id.auth_data);
  if (res == TEE_SUCCESS) res = check_owner_room(st, "store", id.auth_data, content.memref.size);
  if (res != TEE_SUCCESS) return res;
  const record_key key = object_key(id);
  res = record_seal(st.device_key, key, static_cast<const uint8_t *>(content.memref.buffer), content.memref.size, &row);
  if (res != TEE_SUCCESS) return res;
  return record_db_insert(st.db, key, row);
}

TEE_Result do_sos_delete(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]) {
  request_id id;
  TEE_Result res = read_request("delete", types, kTypesDelete, params[0], &id);
  if (res == TEE_SUCCESS) res = check_owner(id.auth_data);
  if (res != TEE_SUCCESS) return res;
  return record_db_remove(st.db, object_key(id));
}

TEE_Result do_sos_fetch(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]) {
  request_id id;
  TEE_Result res = read_request("fetch", types, kTypesRead, params[0], &id);
  if (res != TEE_SUCCESS) return res;
  TEE_Param &out = params[1];
  // No buffer with no size asks for the size; a size without a buffer is
  // not a buffer.
  if (out.memref.buffer == nullptr && out.memref.size != 0) {
    EMSG("fetch: P1 of %zu bytes has no buffer", out.memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  res = check_owner(id.auth_data);
  if (res != TEE_SUCCESS) return res;
  record_row row;
  std::vector<uint8_t> content;
  res = load_object(st, id, &row, &content);
  if (res == TEE_SUCCESS) {
    if (out.memref.buffer == nullptr || out.memref.size < content.size()) {
      res = TEE_ERROR_SHORT_BUFFER;
    } else {
      memcpy(out.memref.buffer, content.data(), content.size());
    }
    // The size needed, or the size written.
    out.memref.size = static_cast<uint32_t>(content.size());
  }
  wipe(content);
  return res;
}

TEE_Result do_sos_read_info(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]) {
  request_id id;
  TEE_Result res = read_request("read info", types, kTypesRead, params[0], &id);
  if (res != TEE_SUCCESS) return res;
  TEE_Param &out = params[1];
  if (out.memref.buffer == nullptr || out.memref.size != kInfoSize) {
    EMSG("read info: P1 must be %u bytes, not %zu", kInfoSize, out.memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  res = check_owner(id.auth_data);
  if (res != TEE_SUCCESS) return res;
  // The content is opened too, so that a damaged record is reported here
  // rather than after the client has sized its buffer from it.
  record_row row;
  std::vector<uint8_t> content;
  res = load_object(st, id, &row, &content);
  if (res == TEE_SUCCESS) {
    const uint32_t info[3] = {row.type, row.perm, static_cast<uint32_t>(content.size())};
    memcpy(out.memref.buffer, info, sizeof info);
  }
  wipe(content);
  return res;
}
