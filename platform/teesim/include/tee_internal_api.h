/*
 * tee_internal_api.h - the subset of the GlobalPlatform TEE Internal Core API
 * that teesim's TA runtime provides.
 *
 * Names, values and types follow the GlobalPlatform TEE Internal Core API
 * 1.3 (size_t sizes), so a TA written against this header builds unchanged
 * with the OP-TEE TA kit. The trace macros come from <trace.h>, included
 * below, as in the kit.
 *
 * Shaped like the kit's headers: no extern "C" guard. A C++ TA includes it
 * inside extern "C" { } itself, as it must with the kit.
 *
 * Freestanding: needs only stdint.h, stddef.h and stdbool.h.
 */
#ifndef TEE_INTERNAL_API_H
#define TEE_INTERNAL_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <trace.h>

typedef uint32_t TEE_Result;

/* Results */
#define TEE_SUCCESS                      0x00000000u
#define TEE_ERROR_CORRUPT_OBJECT         0xF0100001u
#define TEE_ERROR_CORRUPT_OBJECT_2       0xF0100002u
#define TEE_ERROR_STORAGE_NOT_AVAILABLE  0xF0100003u
#define TEE_ERROR_GENERIC                0xFFFF0000u
#define TEE_ERROR_ACCESS_DENIED          0xFFFF0001u
#define TEE_ERROR_CANCEL                 0xFFFF0002u
#define TEE_ERROR_ACCESS_CONFLICT        0xFFFF0003u
#define TEE_ERROR_EXCESS_DATA            0xFFFF0004u
#define TEE_ERROR_BAD_FORMAT             0xFFFF0005u
#define TEE_ERROR_BAD_PARAMETERS         0xFFFF0006u
#define TEE_ERROR_BAD_STATE              0xFFFF0007u
#define TEE_ERROR_ITEM_NOT_FOUND         0xFFFF0008u
#define TEE_ERROR_NOT_IMPLEMENTED        0xFFFF0009u
#define TEE_ERROR_NOT_SUPPORTED          0xFFFF000Au
#define TEE_ERROR_NO_DATA                0xFFFF000Bu
#define TEE_ERROR_OUT_OF_MEMORY          0xFFFF000Cu
#define TEE_ERROR_BUSY                   0xFFFF000Du
#define TEE_ERROR_COMMUNICATION          0xFFFF000Eu
#define TEE_ERROR_SECURITY               0xFFFF000Fu
#define TEE_ERROR_SHORT_BUFFER           0xFFFF0010u
#define TEE_ERROR_EXTERNAL_CANCEL        0xFFFF0011u
#define TEE_ERROR_OVERFLOW               0xFFFF300Fu
#define TEE_ERROR_TARGET_DEAD            0xFFFF3024u
#define TEE_ERROR_STORAGE_NO_SPACE       0xFFFF3041u
#define TEE_ERROR_MAC_INVALID            0xFFFF3071u
#define TEE_ERROR_SIGNATURE_INVALID      0xFFFF3072u
#define TEE_ERROR_TIME_NOT_SET           0xFFFF5000u
#define TEE_ERROR_TIME_NEEDS_RESET       0xFFFF5001u

/* Parameter types */
#define TEE_PARAM_TYPE_NONE           0u
#define TEE_PARAM_TYPE_VALUE_INPUT    1u
#define TEE_PARAM_TYPE_VALUE_OUTPUT   2u
#define TEE_PARAM_TYPE_VALUE_INOUT    3u
#define TEE_PARAM_TYPE_MEMREF_INPUT   5u
#define TEE_PARAM_TYPE_MEMREF_OUTPUT  6u
#define TEE_PARAM_TYPE_MEMREF_INOUT   7u

#define TEE_PARAM_TYPES(t0, t1, t2, t3) \
  ((uint32_t)(t0) | ((uint32_t)(t1) << 4) | ((uint32_t)(t2) << 8) | ((uint32_t)(t3) << 12))
#define TEE_PARAM_TYPE_GET(t, i) ((((uint32_t)(t)) >> ((i) * 4)) & 0xFu)

#define TEE_NUM_PARAMS 4

typedef struct {
  uint32_t timeLow;
  uint16_t timeMid;
  uint16_t timeHiAndVersion;
  uint8_t clockSeqAndNode[8];
} TEE_UUID;

/* Who opened the session: a login method (TEE_LOGIN_*) and the identity
 * the TEE derived for it (TEE_PROPSET_CURRENT_CLIENT "gpd.client.identity"). */
typedef struct {
  uint32_t login;
  TEE_UUID uuid;
} TEE_Identity;

#define TEE_LOGIN_PUBLIC             0x00000000u
#define TEE_LOGIN_USER               0x00000001u
#define TEE_LOGIN_GROUP              0x00000002u
#define TEE_LOGIN_APPLICATION        0x00000004u
#define TEE_LOGIN_APPLICATION_USER   0x00000005u
#define TEE_LOGIN_APPLICATION_GROUP  0x00000006u
#define TEE_LOGIN_TRUSTED_APP        0xF0000000u

typedef union {
  struct {
    void *buffer;
    size_t size;
  } memref;
  struct {
    uint32_t a;
    uint32_t b;
  } value;
} TEE_Param;

/* TEE_Malloc hints */
#define TEE_MALLOC_FILL_ZERO            0x00000000u
#define TEE_MALLOC_NO_FILL              0x00000001u
#define TEE_MALLOC_NO_SHARE             0x00000002u
#define TEE_USER_MEM_HINT_NO_FILL_ZERO  0x80000000u

/* Property sets */
typedef struct __TEE_PropSetHandle *TEE_PropSetHandle;
#define TEE_PROPSET_TEE_IMPLEMENTATION ((TEE_PropSetHandle)0xFFFFFFFD)
#define TEE_PROPSET_CURRENT_CLIENT     ((TEE_PropSetHandle)0xFFFFFFFE)
#define TEE_PROPSET_CURRENT_TA         ((TEE_PropSetHandle)0xFFFFFFFF)

/* Entry points every TA defines. */
TEE_Result TA_CreateEntryPoint(void);
void TA_DestroyEntryPoint(void);
TEE_Result TA_OpenSessionEntryPoint(uint32_t paramTypes, TEE_Param params[TEE_NUM_PARAMS],
                                    void **sessionContext);
void TA_CloseSessionEntryPoint(void *sessionContext);
TEE_Result TA_InvokeCommandEntryPoint(void *sessionContext, uint32_t commandID,
                                      uint32_t paramTypes, TEE_Param params[TEE_NUM_PARAMS]);

/* Memory. The heap is an arena of the TA's data size. With hint 0
 * (TEE_MALLOC_FILL_ZERO) the block is zero-filled; NULL when the arena
 * cannot serve the request. TEE_Free(NULL) does nothing. */
void *TEE_Malloc(size_t size, uint32_t hint);
void TEE_Free(void *buffer);
void TEE_MemMove(void *dest, const void *src, size_t size);
void TEE_MemFill(void *buffer, uint32_t x, size_t size);
int32_t TEE_MemCompare(const void *buffer1, const void *buffer2, size_t size);

/* Random bytes from the kernel's generator. Never fails: a failing source
 * panics the TA. */
void TEE_GenerateRandom(void *randomBuffer, size_t randomBufferLen);

/* Ends the TA instance; its sessions answer TEE_ERROR_TARGET_DEAD. */
void TEE_Panic(TEE_Result panicCode) __attribute__((noreturn));

/* Properties. In TEE_PROPSET_CURRENT_CLIENT teesim offers
 * "gpd.client.identity" (identity: the session's login and the UUID the
 * daemon derived for it) and the process that sent the current request, as
 * the daemon established it: "teesim.client.pid" and "teesim.client.uid"
 * (u32) and "teesim.client.path" (string: its executable path). */
TEE_Result TEE_GetPropertyAsString(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                   char *valueBuffer, size_t *valueBufferLen);
TEE_Result TEE_GetPropertyAsU32(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                uint32_t *value);
TEE_Result TEE_GetPropertyAsBool(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                 bool *value);
TEE_Result TEE_GetPropertyAsIdentity(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                     TEE_Identity *value);

/* Trusted storage: persistent objects of the calling TA, private to its
 * UUID. Only data objects (no attributes) are kept. */
typedef struct __TEE_ObjectHandle *TEE_ObjectHandle;
typedef struct __TEE_ObjectEnumHandle *TEE_ObjectEnumHandle;

#define TEE_HANDLE_NULL 0

#define TEE_STORAGE_PRIVATE  0x00000001u

/* TEE_OpenPersistentObject / TEE_CreatePersistentObject flags */
#define TEE_DATA_FLAG_ACCESS_READ        0x00000001u
#define TEE_DATA_FLAG_ACCESS_WRITE       0x00000002u
#define TEE_DATA_FLAG_ACCESS_WRITE_META  0x00000004u
#define TEE_DATA_FLAG_SHARE_READ         0x00000010u
#define TEE_DATA_FLAG_SHARE_WRITE        0x00000020u
#define TEE_DATA_FLAG_OVERWRITE          0x00000400u

#define TEE_DATA_MAX_POSITION  0xFFFFFFFFu
#define TEE_OBJECT_ID_MAX_LEN  64

/* TEE_ObjectInfo.handleFlags */
#define TEE_HANDLE_FLAG_PERSISTENT       0x00010000u
#define TEE_HANDLE_FLAG_INITIALIZED      0x00020000u
#define TEE_HANDLE_FLAG_KEY_SET          0x00040000u
#define TEE_HANDLE_FLAG_EXPECT_TWO_KEYS  0x00080000u

/* TEE_ObjectInfo.objectType of a pure data object */
#define TEE_TYPE_DATA  0xA00000BFu

typedef struct {
  uint32_t objectType;
  /* objectSize and maxObjectSize are API 1.1.1's names; keySize and
   * maxKeySize those of 1.1, kept as the kit keeps them. */
  __extension__ union {
    uint32_t keySize;
    uint32_t objectSize;
  };
  __extension__ union {
    uint32_t maxKeySize;
    uint32_t maxObjectSize;
  };
  uint32_t objectUsage;
  size_t dataSize;
  size_t dataPosition;
  uint32_t handleFlags;
} TEE_ObjectInfo;

typedef enum {
  TEE_DATA_SEEK_SET = 0,
  TEE_DATA_SEEK_CUR = 1,
  TEE_DATA_SEEK_END = 2
} TEE_Whence;

TEE_Result TEE_GetObjectInfo1(TEE_ObjectHandle object, TEE_ObjectInfo *objectInfo);
void TEE_CloseObject(TEE_ObjectHandle object);

TEE_Result TEE_OpenPersistentObject(uint32_t storageID, const void *objectID, size_t objectIDLen,
                                    uint32_t flags, TEE_ObjectHandle *object);
TEE_Result TEE_CreatePersistentObject(uint32_t storageID, const void *objectID,
                                      size_t objectIDLen, uint32_t flags,
                                      TEE_ObjectHandle attributes, const void *initialData,
                                      size_t initialDataLen, TEE_ObjectHandle *object);
TEE_Result TEE_CloseAndDeletePersistentObject1(TEE_ObjectHandle object);
TEE_Result TEE_RenamePersistentObject(TEE_ObjectHandle object, const void *newObjectID,
                                      size_t newObjectIDLen);

TEE_Result TEE_AllocatePersistentObjectEnumerator(TEE_ObjectEnumHandle *objectEnumerator);
void TEE_FreePersistentObjectEnumerator(TEE_ObjectEnumHandle objectEnumerator);
void TEE_ResetPersistentObjectEnumerator(TEE_ObjectEnumHandle objectEnumerator);
TEE_Result TEE_StartPersistentObjectEnumerator(TEE_ObjectEnumHandle objectEnumerator,
                                               uint32_t storageID);
TEE_Result TEE_GetNextPersistentObject(TEE_ObjectEnumHandle objectEnumerator,
                                       TEE_ObjectInfo *objectInfo, void *objectID,
                                       size_t *objectIDLen);

TEE_Result TEE_ReadObjectData(TEE_ObjectHandle object, void *buffer, size_t size, size_t *count);
TEE_Result TEE_WriteObjectData(TEE_ObjectHandle object, const void *buffer, size_t size);
TEE_Result TEE_TruncateObjectData(TEE_ObjectHandle object, size_t size);
TEE_Result TEE_SeekObjectData(TEE_ObjectHandle object, intmax_t offset, TEE_Whence whence);

#endif /* TEE_INTERNAL_API_H */
