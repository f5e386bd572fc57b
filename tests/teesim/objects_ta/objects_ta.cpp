// teesim's trusted storage test TA (objects_ta.h): one GlobalPlatform
// trusted storage call per command, written against the GP API alone; only
// OBJECTS_CMD_PID asks the system, for the process teesim runs it in.

#include <unistd.h>

#include "tee_ta_api.h"

#include "objects_ta.h"

namespace {

TEE_ObjectHandle slots[OBJECTS_SLOTS];

constexpr uint32_t kNone = TEE_PARAM_TYPE_NONE;
constexpr uint32_t kValueIn = TEE_PARAM_TYPE_VALUE_INPUT;
constexpr uint32_t kValueOut = TEE_PARAM_TYPE_VALUE_OUTPUT;
constexpr uint32_t kMemIn = TEE_PARAM_TYPE_MEMREF_INPUT;
constexpr uint32_t kMemOut = TEE_PARAM_TYPE_MEMREF_OUTPUT;

// The slot that P0's value a names, when it holds a handle.
TEE_ObjectHandle *slot_of(const TEE_Param params[4]) {
  const uint32_t i = params[0].value.a;
  return i < OBJECTS_SLOTS && slots[i] != TEE_HANDLE_NULL ? &slots[i] : nullptr;
}

// Keeps h in a free slot, into *index; false (h closed) when none is free.
bool keep(TEE_ObjectHandle h, uint32_t *index) {
  for (uint32_t i = 0; i < OBJECTS_SLOTS; ++i)
    if (slots[i] == TEE_HANDLE_NULL) {
      slots[i] = h;
      *index = i;
      return true;
    }
  TEE_CloseObject(h);
  return false;
}

TEE_Result create(TEE_Param params[4]) {
  const bool wants_handle = params[2].value.b == 1;
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  TEE_Result r = TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, params[0].memref.buffer, params[0].memref.size,
                                            params[2].value.a, TEE_HANDLE_NULL, params[1].memref.buffer,
                                            params[1].memref.size, wants_handle ? &h : nullptr);
  if (r == TEE_SUCCESS && wants_handle && !keep(h, &params[3].value.a)) r = TEE_ERROR_OUT_OF_MEMORY;
  return r;
}

TEE_Result open(TEE_Param params[4]) {
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  TEE_Result r = TEE_OpenPersistentObject(params[1].value.b, params[0].memref.buffer, params[0].memref.size,
                                          params[1].value.a, &h);
  if (r == TEE_SUCCESS && !keep(h, &params[2].value.a)) r = TEE_ERROR_OUT_OF_MEMORY;
  return r;
}

TEE_Result list(TEE_Param params[4]) {
  TEE_ObjectEnumHandle e = TEE_HANDLE_NULL;
  TEE_Result r = TEE_AllocatePersistentObjectEnumerator(&e);
  if (r != TEE_SUCCESS) return r;
  r = TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE);
  if (r != TEE_SUCCESS) {  // TEE_ERROR_ITEM_NOT_FOUND: no objects
    TEE_FreePersistentObjectEnumerator(e);
    return r;
  }
  uint8_t *out = static_cast<uint8_t *>(params[0].memref.buffer);
  size_t used = 0;
  bool fits = true;
  while (r == TEE_SUCCESS) {
    uint8_t id[TEE_OBJECT_ID_MAX_LEN];
    size_t id_len = 0;
    TEE_ObjectInfo info;
    r = TEE_GetNextPersistentObject(e, &info, id, &id_len);
    if (r != TEE_SUCCESS) break;
    const size_t need = 1 + id_len + 4;
    fits = fits && used + need <= params[0].memref.size;
    if (fits) {
      out[used] = static_cast<uint8_t>(id_len);
      TEE_MemMove(out + used + 1, id, id_len);
      for (int i = 0; i < 4; ++i) out[used + 1 + id_len + i] = static_cast<uint8_t>(info.dataSize >> (8 * i));
    }
    used += need;
  }
  TEE_FreePersistentObjectEnumerator(e);
  params[0].memref.size = used;
  if (r != TEE_ERROR_ITEM_NOT_FOUND) return r;  // anything but the end of the enumeration
  return fits ? TEE_SUCCESS : TEE_ERROR_SHORT_BUFFER;
}

// Calls the API as it says a TA must not; each of these panics.
TEE_Result misuse(uint32_t which) {
  static const char kId[] = "misused";
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  TEE_Result r = TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, kId, sizeof kId - 1, 0, &h);
  if (r == TEE_ERROR_ITEM_NOT_FOUND)
    r = TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, kId, sizeof kId - 1, 0, TEE_HANDLE_NULL, "x", 1, &h);
  if (r != TEE_SUCCESS) return r;
  uint8_t buf[TEE_OBJECT_ID_MAX_LEN + 1] = {};
  size_t n = 0;
  switch (which) {
    case OBJECTS_MISUSE_READ_WITHOUT_ACCESS: TEE_ReadObjectData(h, buf, 1, &n); break;
    case OBJECTS_MISUSE_WRITE_WITHOUT_ACCESS: TEE_WriteObjectData(h, buf, 1); break;
    case OBJECTS_MISUSE_DELETE_WITHOUT_META: TEE_CloseAndDeletePersistentObject1(h); break;
    case OBJECTS_MISUSE_ID_TOO_LONG: TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, buf, sizeof buf, 0, &h); break;
    case OBJECTS_MISUSE_CLOSED_HANDLE:
      TEE_CloseObject(h);
      TEE_CloseObject(h);
      break;
  }
  TEE_CloseObject(h);
  return TEE_ERROR_BAD_PARAMETERS;  // no such misuse
}

// The command's types word, or 0xFFFFFFFF for an unknown command.
uint32_t types_of(uint32_t command) {
  switch (command) {
    case OBJECTS_CMD_CREATE: return TEE_PARAM_TYPES(kMemIn, kMemIn, kValueIn, kValueOut);
    case OBJECTS_CMD_OPEN: return TEE_PARAM_TYPES(kMemIn, kValueIn, kValueOut, kNone);
    case OBJECTS_CMD_READ: return TEE_PARAM_TYPES(kValueIn, kMemOut, kNone, kNone);
    case OBJECTS_CMD_WRITE:
    case OBJECTS_CMD_RENAME: return TEE_PARAM_TYPES(kValueIn, kMemIn, kNone, kNone);
    case OBJECTS_CMD_SEEK: return TEE_PARAM_TYPES(kValueIn, kValueIn, kNone, kNone);
    case OBJECTS_CMD_TRUNCATE:
    case OBJECTS_CMD_DELETE:
    case OBJECTS_CMD_CLOSE:
    case OBJECTS_CMD_MISUSE: return TEE_PARAM_TYPES(kValueIn, kNone, kNone, kNone);
    case OBJECTS_CMD_INFO: return TEE_PARAM_TYPES(kValueIn, kValueOut, kValueOut, kNone);
    case OBJECTS_CMD_LIST: return TEE_PARAM_TYPES(kMemOut, kNone, kNone, kNone);
    case OBJECTS_CMD_PID: return TEE_PARAM_TYPES(kValueOut, kNone, kNone, kNone);
  }
  return 0xFFFFFFFFu;
}

// The commands on a handle.
TEE_Result on_handle(uint32_t command, TEE_ObjectHandle *h, TEE_Param params[4]) {
  switch (command) {
    case OBJECTS_CMD_READ: {
      size_t n = 0;
      const TEE_Result r = TEE_ReadObjectData(*h, params[1].memref.buffer, params[1].memref.size, &n);
      params[1].memref.size = n;
      return r;
    }
    case OBJECTS_CMD_WRITE: return TEE_WriteObjectData(*h, params[1].memref.buffer, params[1].memref.size);
    case OBJECTS_CMD_TRUNCATE: return TEE_TruncateObjectData(*h, params[0].value.b);
    case OBJECTS_CMD_SEEK: {
      const uint64_t bits = static_cast<uint64_t>(params[1].value.b) << 32 | params[1].value.a;
      return TEE_SeekObjectData(*h, static_cast<int64_t>(bits), static_cast<TEE_Whence>(params[0].value.b));
    }
    case OBJECTS_CMD_RENAME: return TEE_RenamePersistentObject(*h, params[1].memref.buffer, params[1].memref.size);
    case OBJECTS_CMD_DELETE: {
      const TEE_Result r = TEE_CloseAndDeletePersistentObject1(*h);
      if (r == TEE_SUCCESS) *h = TEE_HANDLE_NULL;
      return r;
    }
    case OBJECTS_CMD_CLOSE:
      TEE_CloseObject(*h);
      *h = TEE_HANDLE_NULL;
      return TEE_SUCCESS;
    case OBJECTS_CMD_INFO: {
      TEE_ObjectInfo info;
      const TEE_Result r = TEE_GetObjectInfo1(*h, &info);
      params[1].value.a = static_cast<uint32_t>(info.dataSize);
      params[1].value.b = static_cast<uint32_t>(info.dataPosition);
      params[2].value.a = info.handleFlags;
      params[2].value.b = info.objectType;
      return r;
    }
  }
  return TEE_ERROR_NOT_SUPPORTED;
}

}  // namespace

extern "C" TEE_Result TA_CreateEntryPoint(void) { return TEE_SUCCESS; }

extern "C" void TA_DestroyEntryPoint(void) {
  for (TEE_ObjectHandle &h : slots) {
    TEE_CloseObject(h);
    h = TEE_HANDLE_NULL;
  }
}

extern "C" TEE_Result TA_OpenSessionEntryPoint(uint32_t paramTypes, TEE_Param params[4], void **sessionContext) {
  (void)paramTypes;
  (void)params;
  *sessionContext = nullptr;
  return TEE_SUCCESS;
}

extern "C" void TA_CloseSessionEntryPoint(void *sessionContext) { (void)sessionContext; }

extern "C" TEE_Result TA_InvokeCommandEntryPoint(void *sessionContext, uint32_t commandID, uint32_t paramTypes,
                                                 TEE_Param params[4]) {
  (void)sessionContext;
  const uint32_t expected = types_of(commandID);
  if (expected == 0xFFFFFFFFu) return TEE_ERROR_NOT_SUPPORTED;
  if (paramTypes != expected) return TEE_ERROR_BAD_PARAMETERS;
  switch (commandID) {
    case OBJECTS_CMD_CREATE: return create(params);
    case OBJECTS_CMD_OPEN: return open(params);
    case OBJECTS_CMD_LIST: return list(params);
    case OBJECTS_CMD_MISUSE: return misuse(params[0].value.a);
    case OBJECTS_CMD_PID: params[0].value.a = static_cast<uint32_t>(getpid()); return TEE_SUCCESS;
  }
  TEE_ObjectHandle *h = slot_of(params);
  return h != nullptr ? on_handle(commandID, h, params) : TEE_ERROR_BAD_PARAMETERS;
}
