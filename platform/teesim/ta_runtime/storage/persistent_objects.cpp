// TEE_CreatePersistentObject, TEE_OpenPersistentObject,
// TEE_RenamePersistentObject, TEE_CloseAndDeletePersistentObject1,
// TEE_CloseObject and TEE_GetObjectInfo1 over the TA's store. Only
// TEE_STORAGE_PRIVATE exists; other storage IDs are TEE_ERROR_ITEM_NOT_FOUND.
//
// An object whose row is gone while a handle is open on it reports
// TEE_ERROR_CORRUPT_OBJECT. A handle stays open when a function reports
// TEE_ERROR_CORRUPT_OBJECT (as with gpd.ta.doesNotCloseHandleOnCorruptObject)
// or a failure of the storage, so the TA may close it or try again; only
// TEE_CloseAndDeletePersistentObject1 closes it whatever its result.

#include "trusted_storage.h"

extern "C" TEE_Result TEE_OpenPersistentObject(uint32_t storageID, const void *objectID, size_t objectIDLen,
                                               uint32_t flags, TEE_ObjectHandle *object) {
  static const char kName[] = "TEE_OpenPersistentObject";
  if (object == nullptr) trusted_storage_panic(kName, "object is NULL");
  *object = TEE_HANDLE_NULL;
  const std::string id = trusted_storage_id(objectID, objectIDLen, kName);
  if (flags & ~TRUSTED_STORAGE_HANDLE_FLAGS) trusted_storage_panic(kName, "unknown data flags");
  if (storageID != TEE_STORAGE_PRIVATE) return TEE_ERROR_ITEM_NOT_FOUND;
  object_store *store = nullptr;
  TEE_Result res = trusted_storage_store(&store);
  if (res == TEE_SUCCESS) res = trusted_storage_may_open(id, flags, false);
  std::vector<uint8_t> data;
  if (res == TEE_SUCCESS) res = object_store_read(store, id, &data);
  if (res == TEE_SUCCESS) *object = trusted_storage_add(id, flags);
  return res;
}

extern "C" TEE_Result TEE_CreatePersistentObject(uint32_t storageID, const void *objectID, size_t objectIDLen,
                                                 uint32_t flags, TEE_ObjectHandle attributes, const void *initialData,
                                                 size_t initialDataLen, TEE_ObjectHandle *object) {
  static const char kName[] = "TEE_CreatePersistentObject";
  if (object != nullptr) *object = TEE_HANDLE_NULL;
  const std::string id = trusted_storage_id(objectID, objectIDLen, kName);
  if (flags & ~(TRUSTED_STORAGE_HANDLE_FLAGS | TEE_DATA_FLAG_OVERWRITE))
    trusted_storage_panic(kName, "unknown data flags");
  // Another data object may give the attributes: it has none to give.
  trusted_storage_check(attributes, true, kName);
  if (initialData == nullptr && initialDataLen != 0) trusted_storage_panic(kName, "initialData is NULL");
  if (storageID != TEE_STORAGE_PRIVATE) return TEE_ERROR_ITEM_NOT_FOUND;
  object_store *store = nullptr;
  TEE_Result res = trusted_storage_store(&store);
  // An object some handle holds is neither created again nor replaced.
  if (res == TEE_SUCCESS) res = trusted_storage_may_open(id, flags, true);
  if (res == TEE_SUCCESS)
    res = object_store_write(store, id, static_cast<const uint8_t *>(initialData), initialDataLen,
                             (flags & TEE_DATA_FLAG_OVERWRITE) ? OBJECT_STORE_REPLACE : OBJECT_STORE_NEW);
  if (res == TEE_SUCCESS && object != nullptr) *object = trusted_storage_add(id, flags & TRUSTED_STORAGE_HANDLE_FLAGS);
  return res;
}

extern "C" TEE_Result TEE_CloseAndDeletePersistentObject1(TEE_ObjectHandle object) {
  static const char kName[] = "TEE_CloseAndDeletePersistentObject1";
  if (!trusted_storage_check(object, true, kName)) return TEE_SUCCESS;
  if (!(object->flags & TEE_DATA_FLAG_ACCESS_WRITE_META))
    trusted_storage_panic(kName, "the handle was not opened with TEE_DATA_FLAG_ACCESS_WRITE_META");
  object_store *store = nullptr;
  TEE_Result res = trusted_storage_store(&store);
  if (res == TEE_SUCCESS) res = trusted_storage_opened(object_store_remove(store, object->id));
  // Closed whatever the outcome, as the API says: a failed deletion leaves
  // the object in the store, not a handle (exclusive, with
  // ACCESS_WRITE_META) that would lock it for the rest of the instance.
  trusted_storage_drop(object);
  return res;
}

extern "C" TEE_Result TEE_RenamePersistentObject(TEE_ObjectHandle object, const void *newObjectID,
                                                 size_t newObjectIDLen) {
  static const char kName[] = "TEE_RenamePersistentObject";
  trusted_storage_check(object, false, kName);
  const std::string to = trusted_storage_id(newObjectID, newObjectIDLen, kName);
  if (!(object->flags & TEE_DATA_FLAG_ACCESS_WRITE_META))
    trusted_storage_panic(kName, "the handle was not opened with TEE_DATA_FLAG_ACCESS_WRITE_META");
  if (to == object->id) return TEE_SUCCESS;
  object_store *store = nullptr;
  TEE_Result res = trusted_storage_store(&store);
  if (res == TEE_SUCCESS) res = trusted_storage_opened(object_store_rename(store, object->id, to));
  if (res == TEE_SUCCESS) object->id = to;
  return res;
}

extern "C" void TEE_CloseObject(TEE_ObjectHandle object) {
  if (trusted_storage_check(object, true, "TEE_CloseObject")) trusted_storage_drop(object);
}

extern "C" TEE_Result TEE_GetObjectInfo1(TEE_ObjectHandle object, TEE_ObjectInfo *objectInfo) {
  static const char kName[] = "TEE_GetObjectInfo1";
  trusted_storage_check(object, false, kName);
  if (objectInfo == nullptr) trusted_storage_panic(kName, "objectInfo is NULL");
  std::vector<uint8_t> data;
  const TEE_Result res = trusted_storage_data(object, &data);
  trusted_storage_info(data.size(), object->position, object->flags, objectInfo);
  return res;
}
