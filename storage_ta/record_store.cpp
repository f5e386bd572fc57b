/*
 * record_store.cpp - records as persistent objects (record_store.h).
 */
#include "record_store.h"

#include "sm3.h"
#include "storage_bytes.h"

namespace {

constexpr uint8_t kMagic[4] = { 'V', 'S', 'R', '1' };

/* The header's fields, by offset. */
constexpr size_t kOffKind = 4;
constexpr size_t kOffIdentLen = 5;
constexpr size_t kOffType = 8;
constexpr size_t kOffPerm = 12;
constexpr size_t kOffSize = 16;
constexpr size_t kOffLogin = 20;
constexpr size_t kOffUuid = 24;
constexpr size_t kOffAuth = 40;
constexpr size_t kOffIdent = 72;
static_assert(kOffIdent + STORAGE_MAX_IDENT == RECORD_HEADER_SIZE, "the identifier ends the header");

TEE_Result storage_result(TEE_Result res)
{
  return res == TEE_ERROR_CORRUPT_OBJECT_2 ? TEE_ERROR_CORRUPT_OBJECT : res;
}

void make_header(const record_ref &ref, uint32_t type, uint32_t perm, uint32_t size, uint8_t h[RECORD_HEADER_SIZE])
{
  memset(h, 0, RECORD_HEADER_SIZE);
  memcpy(h, kMagic, sizeof kMagic);
  h[kOffKind] = ref.kind;
  h[kOffIdentLen] = (uint8_t)ref.id->ident_len;
  store_le32(h + kOffType, type);
  store_le32(h + kOffPerm, perm);
  store_le32(h + kOffSize, size);
  store_le32(h + kOffLogin, ref.owner->identity.login);
  uuid_to_bytes(ref.owner->identity.uuid, h + kOffUuid);
  memcpy(h + kOffAuth, ref.owner->auth_data, STORAGE_AUTH_SIZE);
  memcpy(h + kOffIdent, ref.id->ident, ref.id->ident_len);
}

}  // namespace

void record_ref_make(const record_owner &owner, uint8_t kind, const request_id &id, record_ref *out)
{
  out->owner = &owner;
  out->id = &id;
  out->kind = kind;
  memcpy(out->object_id, owner.tag, STORAGE_OWNER_TAG_SIZE);
  out->object_id[STORAGE_OWNER_TAG_SIZE] = kind;
  sm3_hash_state st;
  sm3_hash_init(&st);
  sm3_hash_absorb(&st, owner.tag, STORAGE_OWNER_TAG_SIZE);
  sm3_hash_absorb(&st, &kind, 1);
  sm3_hash_absorb(&st, (const uint8_t *)id.ident, (int32_t)id.ident_len);
  sm3_hash_finalize(&st, out->object_id + STORAGE_OWNER_TAG_SIZE + 1);
}

TEE_Result find_request_record(const request_id &id, uint8_t kind, record_owner *owner, record_ref *ref)
{
  const TEE_Result res = check_owner(id.auth_data, owner);
  if (res == TEE_SUCCESS)
    record_ref_make(*owner, kind, id, ref);
  return res;
}

TEE_Result record_write(const record_ref &ref, uint32_t type, uint32_t perm, const uint8_t *content, uint32_t size,
                        bool replace)
{
  const size_t total = RECORD_HEADER_SIZE + (size_t)size;
  uint8_t *data = (uint8_t *)TEE_Malloc(total, TEE_MALLOC_FILL_ZERO);
  if (data == NULL) {
    EMSG("no heap for a record of %u bytes", (unsigned)size);
    return TEE_ERROR_OUT_OF_MEMORY;
  }
  make_header(ref, type, perm, size, data);
  memcpy(data + RECORD_HEADER_SIZE, content, size);
  const uint32_t flags = TEE_DATA_FLAG_ACCESS_READ | (replace ? TEE_DATA_FLAG_OVERWRITE : 0);
  TEE_ObjectHandle object = TEE_HANDLE_NULL;
  const TEE_Result res = TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, ref.object_id, sizeof ref.object_id, flags,
                                                    TEE_HANDLE_NULL, data, total, &object);
  TEE_MemFill(data, 0, total);
  TEE_Free(data);
  if (res != TEE_SUCCESS)
    return storage_result(res);
  TEE_CloseObject(object);
  return TEE_SUCCESS;
}

TEE_Result record_open(const record_ref &ref, uint32_t flags, TEE_ObjectHandle *object, record_info *info)
{
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  TEE_Result res = TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, ref.object_id, sizeof ref.object_id,
                                            TEE_DATA_FLAG_ACCESS_READ | flags, &h);
  if (res != TEE_SUCCESS)
    return storage_result(res);
  uint8_t stored[RECORD_HEADER_SIZE];
  uint8_t expected[RECORD_HEADER_SIZE];
  size_t count = 0;
  TEE_ObjectInfo oi;
  res = TEE_ReadObjectData(h, stored, sizeof stored, &count);
  if (res == TEE_SUCCESS)
    res = TEE_GetObjectInfo1(h, &oi);
  if (res != TEE_SUCCESS) {
    TEE_CloseObject(h);
    return storage_result(res);
  }
  const uint32_t size = load_le32(stored + kOffSize);
  make_header(ref, load_le32(stored + kOffType), load_le32(stored + kOffPerm), size, expected);
  if (count != sizeof stored || memcmp(stored, expected, sizeof stored) != 0 ||
      oi.dataSize != RECORD_HEADER_SIZE + (size_t)size) {
    TEE_CloseObject(h);
    EMSG("a record's object does not hold that record");
    return TEE_ERROR_CORRUPT_OBJECT;
  }
  info->type = load_le32(stored + kOffType);
  info->perm = load_le32(stored + kOffPerm);
  info->content_size = size;
  *object = h;
  return TEE_SUCCESS;
}

TEE_Result open_request_record(const request_id &id, uint8_t kind, record_owner *owner, record_ref *ref,
                               TEE_ObjectHandle *object, record_info *info)
{
  const TEE_Result res = find_request_record(id, kind, owner, ref);
  return res == TEE_SUCCESS ? record_open(*ref, 0, object, info) : res;
}

TEE_Result record_read_content(TEE_ObjectHandle object, uint8_t *buf, uint32_t size)
{
  size_t count = 0;
  const TEE_Result res = TEE_ReadObjectData(object, buf, size, &count);
  if (res != TEE_SUCCESS)
    return storage_result(res);
  if (count != size) {
    EMSG("a record's content is cut short");
    return TEE_ERROR_CORRUPT_OBJECT;
  }
  return TEE_SUCCESS;
}

TEE_Result record_name_at(const record_owner &owner, const uint8_t *object_id, size_t len, uint8_t *kind,
                          request_id *name)
{
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  TEE_Result res = TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, object_id, len, TEE_DATA_FLAG_ACCESS_READ, &h);
  if (res != TEE_SUCCESS)
    return storage_result(res);
  uint8_t stored[RECORD_HEADER_SIZE];
  size_t count = 0;
  res = TEE_ReadObjectData(h, stored, sizeof stored, &count);
  TEE_CloseObject(h);
  if (res != TEE_SUCCESS)
    return storage_result(res);
  const uint32_t ident_len = stored[kOffIdentLen];
  if (count != sizeof stored || ident_len < 1 || ident_len > STORAGE_MAX_IDENT) {
    EMSG("a record's object does not hold that record");
    return TEE_ERROR_CORRUPT_OBJECT;
  }
  memset(name, 0, sizeof *name);
  memcpy(name->auth_data, owner.auth_data, STORAGE_AUTH_SIZE);
  memcpy(name->ident, stored + kOffIdent, ident_len);
  name->ident_len = ident_len;
  *kind = stored[kOffKind];
  /* The name read must lead back to this object, and its header must be
   * the owner's record of that name. */
  record_ref ref;
  record_ref_make(owner, *kind, *name, &ref);
  if (len != sizeof ref.object_id || memcmp(ref.object_id, object_id, len) != 0) {
    EMSG("a record's object does not hold that record");
    return TEE_ERROR_CORRUPT_OBJECT;
  }
  record_info info;
  res = record_open(ref, 0, &h, &info);
  if (res == TEE_SUCCESS)
    TEE_CloseObject(h);
  return res;
}

TEE_Result record_delete(const record_ref &ref)
{
  TEE_ObjectHandle object = TEE_HANDLE_NULL;
  record_info info;
  const TEE_Result res = record_open(ref, TEE_DATA_FLAG_ACCESS_WRITE_META, &object, &info);
  if (res != TEE_SUCCESS)
    return res;
  return storage_result(TEE_CloseAndDeletePersistentObject1(object));
}
