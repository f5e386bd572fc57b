/*
 * owner_room.cpp - the per-owner limits, so that one program cannot fill
 * the store for everyone, and the store's own, which every owner shares.
 *
 * The counts come from the trusted OS's list of this TA's objects: each
 * object's ID says whose it is (its owner tag), its data size how much
 * content it holds. Nothing is kept beside the records, so no count can
 * drift from what is stored when the TA or the TEE stops in the middle of a
 * command.
 */
#include "commands.h"

#include "record_store.h"

namespace {

struct usage {
  uint64_t records;
  uint64_t bytes;
};

TEE_Result count_usage(const record_owner &owner, usage *mine, usage *all)
{
  TEE_ObjectEnumHandle e = TEE_HANDLE_NULL;
  TEE_Result res = TEE_AllocatePersistentObjectEnumerator(&e);
  if (res != TEE_SUCCESS)
    return res;
  res = TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE);
  while (res == TEE_SUCCESS) {
    TEE_ObjectInfo info;
    uint8_t id[TEE_OBJECT_ID_MAX_LEN];
    size_t id_len = sizeof id;
    res = TEE_GetNextPersistentObject(e, &info, id, &id_len);
    if (res != TEE_SUCCESS)
      break;
    const uint64_t content = info.dataSize > RECORD_HEADER_SIZE ? info.dataSize - RECORD_HEADER_SIZE : 0;
    all->records += 1;
    all->bytes += content;
    if (id_len == RECORD_ID_SIZE && memcmp(id, owner.tag, STORAGE_OWNER_TAG_SIZE) == 0) {
      mine->records += 1;
      mine->bytes += content;
    }
  }
  TEE_FreePersistentObjectEnumerator(e);
  /* The end of the list; an empty store has none to start. */
  return res == TEE_ERROR_ITEM_NOT_FOUND ? TEE_SUCCESS : res;
}

TEE_Result within(const char *command, const char *whose, const usage &used, uint32_t records, uint32_t bytes,
                  uint32_t added_records, uint32_t added_bytes, uint32_t removed_bytes)
{
  if (used.records + added_records > records) {
    EMSG("%s: %s holds %llu records, its limit", command, whose, (unsigned long long)used.records);
    return TEE_ERROR_STORAGE_NO_SPACE;
  }
  const uint64_t kept = used.bytes > removed_bytes ? used.bytes - removed_bytes : 0;
  if (kept + added_bytes > bytes) {
    EMSG("%s: %s holds %llu bytes; %u more would pass its limit of %u", command, whose, (unsigned long long)kept,
         (unsigned)added_bytes, (unsigned)bytes);
    return TEE_ERROR_STORAGE_NO_SPACE;
  }
  return TEE_SUCCESS;
}

}  // namespace

TEE_Result check_owner_room(const storage_limits &limits, const char *command, const record_owner &owner,
                            uint32_t added_records, uint32_t added_bytes, uint32_t removed_bytes)
{
  usage mine = { 0, 0 };
  usage all = { 0, 0 };
  TEE_Result res = count_usage(owner, &mine, &all);
  if (res != TEE_SUCCESS) {
    EMSG("%s: the store's objects cannot be counted: 0x%x", command, (unsigned)res);
    return res;
  }
  res = within(command, "the owner", mine, limits.owner_records, limits.owner_bytes, added_records, added_bytes,
               removed_bytes);
  if (res == TEE_SUCCESS)
    res = within(command, "the store", all, limits.total_records, limits.total_bytes, added_records, added_bytes,
                 removed_bytes);
  return res;
}
