/*
 * object_commands.cpp - secure objects: store, update, delete, fetch and
 * read info.
 */
#include "commands.h"

#include "record_store.h"
#include "request_fields.h"

namespace {

constexpr uint32_t kTypesStore = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                                 TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
constexpr uint32_t kTypesDelete =
    TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
constexpr uint32_t kTypesRead = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
                                                TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
static_assert(kTypesStore == 0x2555 && kTypesDelete == 0x2005 && kTypesRead == 0x2065, "the documented words");

constexpr uint32_t kInfoSize = 12;

/* Types word, then the id_with_auth record, then the owner: the first
 * steps of delete, fetch and read info once their P1 is checked. */
TEE_Result read_request(const char *command, uint32_t types, uint32_t expected, const TEE_Param &p0, request_id *id)
{
  const TEE_Result res = check_param_types(command, types, expected);
  return res == TEE_SUCCESS ? read_id_with_auth(p0, id) : res;
}

/* What store and update share: the types word, the record, the content
 * (P1) and the empty P2, then the owner and the object's reference. */
TEE_Result read_content_request(const storage_limits &limits, const char *command, uint32_t types,
                                const TEE_Param params[TEE_NUM_PARAMS], request_id *id, record_owner *owner,
                                record_ref *ref)
{
  TEE_Result res = check_param_types(command, types, kTypesStore);
  if (res == TEE_SUCCESS)
    res = read_secure_data_attr(params[0], id);
  if (res != TEE_SUCCESS)
    return res;
  const TEE_Param &content = params[1];
  if (content.memref.buffer == NULL || content.memref.size == 0) {
    EMSG("%s: empty content refused", command);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (content.memref.size > limits.max_object) {
    EMSG("%s: content of %zu bytes exceeds the limit of %u", command, content.memref.size, (unsigned)limits.max_object);
    return TEE_ERROR_EXCESS_DATA;
  }
  if (params[2].memref.size != 0) {
    EMSG("%s: P2 must be empty", command);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  return find_request_record(*id, RECORD_OBJECT, owner, ref);
}

/* True when the record exists but cannot be read as one. */
bool is_damaged(const record_ref &ref)
{
  TEE_ObjectHandle object = TEE_HANDLE_NULL;
  record_info info;
  const TEE_Result res = record_open(ref, 0, &object, &info);
  if (res == TEE_SUCCESS)
    TEE_CloseObject(object);
  return res == TEE_ERROR_CORRUPT_OBJECT;
}

}  // namespace

TEE_Result do_sos_store(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  request_id id;
  record_owner owner;
  record_ref ref;
  TEE_Result res = read_content_request(limits, "store", types, params, &id, &owner, &ref);
  const uint32_t size = (uint32_t)params[1].memref.size;
  if (res == TEE_SUCCESS)
    res = check_owner_room(limits, "store", owner, 1, size, 0);
  if (res != TEE_SUCCESS)
    return res;
  const uint8_t *content = (const uint8_t *)params[1].memref.buffer;
  res = record_write(ref, id.type, id.perm, content, size, false);
  /* A damaged object has no content left to keep: storing its name again
   * replaces it, so that its owner can recover the name. */
  if (res == TEE_ERROR_ACCESS_CONFLICT && is_damaged(ref)) {
    IMSG("store: a damaged object is replaced");
    res = record_write(ref, id.type, id.perm, content, size, true);
  }
  return res;
}

TEE_Result do_sos_update(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  request_id id;
  record_owner owner;
  record_ref ref;
  TEE_Result res = read_content_request(limits, "update", types, params, &id, &owner, &ref);
  if (res != TEE_SUCCESS)
    return res;
  TEE_ObjectHandle object = TEE_HANDLE_NULL;
  record_info old = { 0, 0, 0 };
  res = record_open(ref, 0, &object, &old);
  if (res == TEE_SUCCESS)
    TEE_CloseObject(object);
  else if (res != TEE_ERROR_CORRUPT_OBJECT)
    return res;
  /* A damaged object is replaced as well: its content is lost already. */
  const uint32_t size = (uint32_t)params[1].memref.size;
  res = check_owner_room(limits, "update", owner, 0, size, old.content_size);
  if (res != TEE_SUCCESS)
    return res;
  return record_write(ref, id.type, id.perm, (const uint8_t *)params[1].memref.buffer, size, true);
}

namespace {

/* Delete of an object or of a held key. */
TEE_Result delete_record(const char *command, uint8_t kind, uint32_t types, const TEE_Param &p0)
{
  request_id id;
  record_owner owner;
  record_ref ref;
  TEE_Result res = read_request(command, types, kTypesDelete, p0, &id);
  if (res == TEE_SUCCESS)
    res = find_request_record(id, kind, &owner, &ref);
  return res == TEE_SUCCESS ? record_delete(ref) : res;
}

}  // namespace

TEE_Result do_sos_delete(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  return delete_record("delete", RECORD_OBJECT, types, params[0]);
}

TEE_Result do_km_delete(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  return delete_record("key delete", RECORD_SM2_KEY, types, params[0]);
}

TEE_Result do_sos_fetch(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  request_id id;
  TEE_Result res = read_request("fetch", types, kTypesRead, params[0], &id);
  if (res != TEE_SUCCESS)
    return res;
  TEE_Param &out = params[1];
  /* No buffer with no size asks for the size; a size without a buffer is
   * not a buffer. */
  if (out.memref.buffer == NULL && out.memref.size != 0) {
    EMSG("fetch: P1 of %zu bytes has no buffer", out.memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  record_owner owner;
  record_ref ref;
  TEE_ObjectHandle object = TEE_HANDLE_NULL;
  record_info info;
  res = open_request_record(id, RECORD_OBJECT, &owner, &ref, &object, &info);
  if (res != TEE_SUCCESS)
    return res;
  uint8_t *content = (uint8_t *)TEE_Malloc(info.content_size, TEE_MALLOC_FILL_ZERO);
  if (content == NULL) {
    EMSG("fetch: no heap for %u bytes of content", (unsigned)info.content_size);
    res = TEE_ERROR_OUT_OF_MEMORY;
  } else {
    /* The content reaches the client's buffer only once it is read whole. */
    res = record_read_content(object, content, info.content_size);
    if (res == TEE_SUCCESS) {
      if (out.memref.buffer == NULL || out.memref.size < info.content_size)
        res = TEE_ERROR_SHORT_BUFFER;
      else
        memcpy(out.memref.buffer, content, info.content_size);
      /* The size needed, or the size written. */
      out.memref.size = info.content_size;
    }
    TEE_MemFill(content, 0, info.content_size);
    TEE_Free(content);
  }
  TEE_CloseObject(object);
  return res;
}

TEE_Result do_sos_read_info(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  request_id id;
  TEE_Result res = read_request("read info", types, kTypesRead, params[0], &id);
  if (res != TEE_SUCCESS)
    return res;
  TEE_Param &out = params[1];
  if (out.memref.buffer == NULL || out.memref.size != kInfoSize) {
    EMSG("read info: P1 must be %u bytes, not %zu", (unsigned)kInfoSize, out.memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  record_owner owner;
  record_ref ref;
  TEE_ObjectHandle object = TEE_HANDLE_NULL;
  record_info info;
  res = open_request_record(id, RECORD_OBJECT, &owner, &ref, &object, &info);
  if (res != TEE_SUCCESS)
    return res;
  TEE_CloseObject(object);
  const uint32_t words[3] = { info.type, info.perm, info.content_size };
  memcpy(out.memref.buffer, words, sizeof words);
  return TEE_SUCCESS;
}
