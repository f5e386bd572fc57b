// The persistent object enumerators: TEE_AllocatePersistentObjectEnumerator,
// TEE_FreePersistentObjectEnumerator, TEE_ResetPersistentObjectEnumerator,
// TEE_StartPersistentObjectEnumerator and TEE_GetNextPersistentObject.
//
// Starting takes the list of the TA's objects as the store holds it then
// (in identifier order); objects created or deleted afterwards do not
// change an enumeration under way. An enumerator handle that is not
// allocated panics the TA, as GP specifies.

#include <string.h>

#include <set>
#include <vector>

#include "trusted_storage.h"

struct __TEE_ObjectEnumHandle {
  bool started;
  std::vector<object_store_entry> entries;
  size_t next;
};

namespace {

std::set<TEE_ObjectEnumHandle> enumerators;

void check(TEE_ObjectEnumHandle e, const char *function) {
  if (enumerators.count(e) == 0) trusted_storage_panic(function, "not an allocated object enumerator");
}

}  // namespace

extern "C" TEE_Result TEE_AllocatePersistentObjectEnumerator(TEE_ObjectEnumHandle *objectEnumerator) {
  if (objectEnumerator == nullptr)
    trusted_storage_panic("TEE_AllocatePersistentObjectEnumerator", "objectEnumerator is NULL");
  *objectEnumerator = new __TEE_ObjectEnumHandle{false, {}, 0};
  enumerators.insert(*objectEnumerator);
  return TEE_SUCCESS;
}

extern "C" void TEE_FreePersistentObjectEnumerator(TEE_ObjectEnumHandle objectEnumerator) {
  if (objectEnumerator == TEE_HANDLE_NULL) return;
  check(objectEnumerator, "TEE_FreePersistentObjectEnumerator");
  enumerators.erase(objectEnumerator);
  delete objectEnumerator;
}

extern "C" void TEE_ResetPersistentObjectEnumerator(TEE_ObjectEnumHandle objectEnumerator) {
  check(objectEnumerator, "TEE_ResetPersistentObjectEnumerator");
  *objectEnumerator = __TEE_ObjectEnumHandle{false, {}, 0};
}

extern "C" TEE_Result TEE_StartPersistentObjectEnumerator(TEE_ObjectEnumHandle objectEnumerator, uint32_t storageID) {
  check(objectEnumerator, "TEE_StartPersistentObjectEnumerator");
  *objectEnumerator = __TEE_ObjectEnumHandle{false, {}, 0};
  if (storageID != TEE_STORAGE_PRIVATE) return TEE_ERROR_ITEM_NOT_FOUND;
  object_store *store = nullptr;
  TEE_Result res = trusted_storage_store(&store);
  if (res == TEE_SUCCESS) res = object_store_list(store, &objectEnumerator->entries);
  if (res != TEE_SUCCESS) return res;
  objectEnumerator->started = true;
  return objectEnumerator->entries.empty() ? TEE_ERROR_ITEM_NOT_FOUND : TEE_SUCCESS;
}

extern "C" TEE_Result TEE_GetNextPersistentObject(TEE_ObjectEnumHandle objectEnumerator, TEE_ObjectInfo *objectInfo,
                                                  void *objectID, size_t *objectIDLen) {
  static const char kName[] = "TEE_GetNextPersistentObject";
  check(objectEnumerator, kName);
  if (objectID == nullptr || objectIDLen == nullptr) trusted_storage_panic(kName, "objectID or objectIDLen is NULL");
  __TEE_ObjectEnumHandle &e = *objectEnumerator;
  if (!e.started || e.next >= e.entries.size()) return TEE_ERROR_ITEM_NOT_FOUND;
  const object_store_entry &entry = e.entries[e.next++];
  // objectID has room for TEE_OBJECT_ID_MAX_LEN bytes, as the API requires.
  memcpy(objectID, entry.id.data(), entry.id.size());
  *objectIDLen = entry.id.size();
  if (objectInfo != nullptr) trusted_storage_info(entry.data_size, 0, 0, objectInfo);
  return TEE_SUCCESS;
}
