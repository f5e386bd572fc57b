/*
 * list_command.cpp - the names of the caller's own records (command 20):
 * the trusted storage's list of the TA's objects, those whose ID begins
 * with the owner's tag, each named from its own header.
 */
#include "commands.h"

#include "record_store.h"
#include "request_fields.h"

namespace {

constexpr uint32_t kTypesList = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
                                                TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
static_assert(kTypesList == 0x2065, "the documented word");

/* The entries' kind bytes, as the client reads them. */
constexpr uint8_t kEntryObject = 1;
constexpr uint8_t kEntryKey = 2;

/* Appends the entries of the owner's records to out (out_size bytes; NULL
 * with 0 counts only); *needed receives their whole length. A record whose
 * object no longer names it is left out, with an error line. */
TEE_Result list_records(const record_owner &owner, uint8_t *out, size_t out_size, size_t *needed)
{
  TEE_ObjectEnumHandle e = TEE_HANDLE_NULL;
  TEE_Result res = TEE_AllocatePersistentObjectEnumerator(&e);
  if (res != TEE_SUCCESS)
    return res;
  *needed = 0;
  res = TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE);
  while (res == TEE_SUCCESS) {
    TEE_ObjectInfo info;
    uint8_t id[TEE_OBJECT_ID_MAX_LEN];
    size_t id_len = sizeof id;
    res = TEE_GetNextPersistentObject(e, &info, id, &id_len);
    if (res != TEE_SUCCESS)
      break;
    if (id_len != RECORD_ID_SIZE || memcmp(id, owner.tag, STORAGE_OWNER_TAG_SIZE) != 0)
      continue;
    uint8_t kind = 0;
    request_id name;
    if (record_name_at(owner, id, id_len, &kind, &name) != TEE_SUCCESS) {
      EMSG("list: a record that cannot be read is left out");
      continue;
    }
    const size_t entry = 2 + name.ident_len;
    if (out != NULL && *needed + entry <= out_size) {
      out[*needed] = kind == RECORD_SM2_KEY ? kEntryKey : kEntryObject;
      out[*needed + 1] = (uint8_t)name.ident_len;
      memcpy(out + *needed + 2, name.ident, name.ident_len);
    }
    *needed += entry;
  }
  TEE_FreePersistentObjectEnumerator(e);
  return res == TEE_ERROR_ITEM_NOT_FOUND ? TEE_SUCCESS : res;
}

}  // namespace

TEE_Result do_sos_list(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  TEE_Result res = check_param_types("list", types, kTypesList);
  if (res != TEE_SUCCESS)
    return res;
  if (params[0].memref.buffer == NULL || params[0].memref.size != STORAGE_AUTH_SIZE) {
    EMSG("list: P0 must be the 32 bytes of auth_data, not %zu", params[0].memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  TEE_Param &out = params[1];
  if (out.memref.buffer == NULL && out.memref.size != 0) {
    EMSG("list: P1 of %zu bytes has no buffer", out.memref.size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  uint8_t auth[STORAGE_AUTH_SIZE];
  memcpy(auth, params[0].memref.buffer, sizeof auth);
  record_owner owner;
  res = check_owner(auth, &owner);
  if (res != TEE_SUCCESS)
    return res;
  size_t needed = 0;
  res = list_records(owner, (uint8_t *)out.memref.buffer, out.memref.size, &needed);
  if (res != TEE_SUCCESS)
    return res;
  const bool fits = needed <= out.memref.size;
  out.memref.size = needed;
  return fits ? TEE_SUCCESS : TEE_ERROR_SHORT_BUFFER;
}
