#include "trusted_storage.h"

#include <set>

#include "teesim_ta_core.h"

namespace {

object_store *store;
std::set<TEE_ObjectHandle> handles;

// Whether handles opened with flags a and b may be open on one object
// together: access for writing metadata is exclusive, and each of reading
// and writing is allowed only when both share it.
bool compatible(uint32_t a, uint32_t b) {
  if ((a | b) & TEE_DATA_FLAG_ACCESS_WRITE_META) return false;
  const bool reads = (a | b) & TEE_DATA_FLAG_ACCESS_READ;
  const bool writes = (a | b) & TEE_DATA_FLAG_ACCESS_WRITE;
  if (reads && !(a & b & TEE_DATA_FLAG_SHARE_READ)) return false;
  if (writes && !(a & b & TEE_DATA_FLAG_SHARE_WRITE)) return false;
  return true;
}

}  // namespace

void trusted_storage_info(size_t data_size, size_t position, uint32_t flags, TEE_ObjectInfo *info) {
  *info = TEE_ObjectInfo{};
  info->objectType = TEE_TYPE_DATA;
  info->objectUsage = 0xFFFFFFFFu;  // TEE_USAGE_DEFAULT: a data object restricts nothing
  info->dataSize = data_size;
  info->dataPosition = position;
  info->handleFlags = TEE_HANDLE_FLAG_PERSISTENT | TEE_HANDLE_FLAG_INITIALIZED | flags;
}

void trusted_storage_panic(const char *function, const char *why) {
  EMSG("%s: %s", function, why);
  TEE_Panic(TEE_ERROR_BAD_PARAMETERS);
}

TEE_Result trusted_storage_store(object_store **out) {
  if (store == nullptr) {
    TEE_UUID uuid;
    if (!teesim_current_ta_uuid(&uuid)) {
      EMSG("trusted storage: the TA's UUID is not known");
      return TEE_ERROR_STORAGE_NOT_AVAILABLE;
    }
    const TEE_Result res = object_store_open(uuid, &store);
    if (res != TEE_SUCCESS) return res;
  }
  *out = store;
  return TEE_SUCCESS;
}

bool trusted_storage_check(TEE_ObjectHandle h, bool allow_null, const char *function) {
  if (h == TEE_HANDLE_NULL && allow_null) return false;
  if (handles.count(h) == 0) trusted_storage_panic(function, "not an open object handle");
  return true;
}

TEE_Result trusted_storage_may_open(const std::string &id, uint32_t flags, bool exclusive) {
  for (TEE_ObjectHandle h : handles)
    if (h->id == id && (exclusive || !compatible(h->flags, flags))) return TEE_ERROR_ACCESS_CONFLICT;
  return TEE_SUCCESS;
}

TEE_ObjectHandle trusted_storage_add(const std::string &id, uint32_t flags) {
  TEE_ObjectHandle h = new __TEE_ObjectHandle{id, flags, 0};
  handles.insert(h);
  return h;
}

void trusted_storage_drop(TEE_ObjectHandle h) {
  handles.erase(h);
  delete h;
}

std::string trusted_storage_id(const void *p, size_t len, const char *function) {
  if (len > TEE_OBJECT_ID_MAX_LEN) trusted_storage_panic(function, "object identifier longer than 64 bytes");
  if (p == nullptr && len != 0) trusted_storage_panic(function, "object identifier is NULL");
  return std::string(static_cast<const char *>(p), len);
}

TEE_Result trusted_storage_opened(TEE_Result res) {
  if (res != TEE_ERROR_ITEM_NOT_FOUND) return res;
  EMSG("an open object is no longer in the store");
  return TEE_ERROR_CORRUPT_OBJECT;
}

TEE_Result trusted_storage_data(TEE_ObjectHandle h, std::vector<uint8_t> *data) {
  object_store *st = nullptr;
  TEE_Result res = trusted_storage_store(&st);
  if (res == TEE_SUCCESS) res = trusted_storage_opened(object_store_read(st, h->id, data));
  return res;
}

extern "C" void teesim_storage_close(void) {
  for (TEE_ObjectHandle h : handles) delete h;
  handles.clear();
  object_store_close(store);
  store = nullptr;
}
