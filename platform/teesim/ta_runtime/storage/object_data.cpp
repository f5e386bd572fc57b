// TEE_ReadObjectData, TEE_WriteObjectData, TEE_TruncateObjectData and
// TEE_SeekObjectData: the data stream of a persistent object, through the
// data position of each handle. Every write is one transaction of the
// store: the object holds the data of before or of after it.
//
// A write past the end fills the gap with zeros; so does a truncation to a
// larger size. A seek before the start sets the position to 0.

#include <stdint.h>
#include <string.h>

#include <vector>

#include "trusted_storage.h"

namespace {

struct write_at {
  size_t position;
  const uint8_t *bytes;
  size_t size;
};

TEE_Result put_bytes(std::vector<uint8_t> *data, void *arg) {
  const write_at *w = static_cast<const write_at *>(arg);
  if (w->position + w->size > OBJECT_STORE_MAX_DATA) return TEE_ERROR_STORAGE_NO_SPACE;
  if (data->size() < w->position + w->size) data->resize(w->position + w->size, 0);
  if (w->size) memcpy(data->data() + w->position, w->bytes, w->size);
  return TEE_SUCCESS;
}

TEE_Result set_size(std::vector<uint8_t> *data, void *arg) {
  const size_t size = *static_cast<const size_t *>(arg);
  if (size > OBJECT_STORE_MAX_DATA) return TEE_ERROR_STORAGE_NO_SPACE;
  data->resize(size, 0);
  return TEE_SUCCESS;
}

// Panics unless h is an open handle with the access right flag.
void check_access(TEE_ObjectHandle h, uint32_t flag, const char *function) {
  trusted_storage_check(h, false, function);
  if (!(h->flags & flag))
    trusted_storage_panic(function, flag == TEE_DATA_FLAG_ACCESS_READ
                                        ? "the handle was not opened with TEE_DATA_FLAG_ACCESS_READ"
                                        : "the handle was not opened with TEE_DATA_FLAG_ACCESS_WRITE");
}

TEE_Result change(TEE_ObjectHandle h, TEE_Result (*how)(std::vector<uint8_t> *, void *), void *arg) {
  object_store *st = nullptr;
  TEE_Result res = trusted_storage_store(&st);
  if (res == TEE_SUCCESS) res = trusted_storage_opened(object_store_change(st, h->id, how, arg));
  return res;
}

}  // namespace

extern "C" TEE_Result TEE_ReadObjectData(TEE_ObjectHandle object, void *buffer, size_t size, size_t *count) {
  static const char kName[] = "TEE_ReadObjectData";
  check_access(object, TEE_DATA_FLAG_ACCESS_READ, kName);
  if (count == nullptr) trusted_storage_panic(kName, "count is NULL");
  if (buffer == nullptr && size != 0) trusted_storage_panic(kName, "buffer is NULL");
  *count = 0;
  std::vector<uint8_t> data;
  const TEE_Result res = trusted_storage_data(object, &data);
  if (res != TEE_SUCCESS) return res;
  if (object->position < data.size()) {
    const size_t left = data.size() - object->position;
    *count = size < left ? size : left;
    if (*count) memcpy(buffer, data.data() + object->position, *count);
    object->position += *count;
  }
  return TEE_SUCCESS;
}

extern "C" TEE_Result TEE_WriteObjectData(TEE_ObjectHandle object, const void *buffer, size_t size) {
  static const char kName[] = "TEE_WriteObjectData";
  check_access(object, TEE_DATA_FLAG_ACCESS_WRITE, kName);
  if (buffer == nullptr && size != 0) trusted_storage_panic(kName, "buffer is NULL");
  if (size > TEE_DATA_MAX_POSITION || object->position > TEE_DATA_MAX_POSITION - size) return TEE_ERROR_OVERFLOW;
  write_at w{object->position, static_cast<const uint8_t *>(buffer), size};
  const TEE_Result res = change(object, put_bytes, &w);
  if (res == TEE_SUCCESS) object->position += size;
  return res;
}

extern "C" TEE_Result TEE_TruncateObjectData(TEE_ObjectHandle object, size_t size) {
  check_access(object, TEE_DATA_FLAG_ACCESS_WRITE, "TEE_TruncateObjectData");
  return change(object, set_size, &size);
}

extern "C" TEE_Result TEE_SeekObjectData(TEE_ObjectHandle object, intmax_t offset, TEE_Whence whence) {
  static const char kName[] = "TEE_SeekObjectData";
  trusted_storage_check(object, false, kName);
  intmax_t base = 0;
  if (whence == TEE_DATA_SEEK_CUR) {
    base = static_cast<intmax_t>(object->position);
  } else if (whence == TEE_DATA_SEEK_END) {
    std::vector<uint8_t> data;
    const TEE_Result res = trusted_storage_data(object, &data);
    if (res != TEE_SUCCESS) return res;
    base = static_cast<intmax_t>(data.size());
  } else if (whence != TEE_DATA_SEEK_SET) {
    trusted_storage_panic(kName, "unknown whence");
  }
  // base is never negative, so only a positive offset can overflow.
  if (offset > 0 && offset > INTMAX_MAX - base) return TEE_ERROR_OVERFLOW;
  const intmax_t target = base + offset;
  if (target > static_cast<intmax_t>(TEE_DATA_MAX_POSITION)) return TEE_ERROR_OVERFLOW;
  object->position = target < 0 ? 0 : static_cast<size_t>(target);
  return TEE_SUCCESS;
}
