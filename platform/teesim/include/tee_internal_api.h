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

/* Properties. In TEE_PROPSET_CURRENT_CLIENT teesim offers the process that
 * sent the current request, as the daemon established it:
 * "teesim.client.pid" and "teesim.client.uid" (u32) and
 * "teesim.client.path" (string: its executable path). */
TEE_Result TEE_GetPropertyAsString(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                   char *valueBuffer, size_t *valueBufferLen);
TEE_Result TEE_GetPropertyAsU32(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                uint32_t *value);
TEE_Result TEE_GetPropertyAsBool(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                 bool *value);

#endif /* TEE_INTERNAL_API_H */
