/*
 * tee_client_api.h - the GlobalPlatform TEE Client API, as teesim's libteec
 * provides it.
 *
 * Names and values follow GlobalPlatform's TEE Client API standard, so
 * an application written against this header builds unchanged against a
 * board's libteec. teesim implements value parameters, temporary memory
 * references, and registered and allocated shared memory with whole and
 * partial references into it. The TA runs in another process, so shared
 * memory reaches it as a copy, as a board's libteec does for memory it
 * cannot share (a shadow buffer): the client's bytes go in at each
 * invocation and the TA's come back after it.
 *
 * Usable from C11 and C++.
 */
#ifndef TEE_CLIENT_API_H
#define TEE_CLIENT_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TEEC_CONFIG_PAYLOAD_REF_COUNT 4

/* Return codes */
#define TEEC_SUCCESS                0x00000000u
#define TEEC_ERROR_GENERIC          0xFFFF0000u
#define TEEC_ERROR_ACCESS_DENIED    0xFFFF0001u
#define TEEC_ERROR_CANCEL           0xFFFF0002u
#define TEEC_ERROR_ACCESS_CONFLICT  0xFFFF0003u
#define TEEC_ERROR_EXCESS_DATA      0xFFFF0004u
#define TEEC_ERROR_BAD_FORMAT       0xFFFF0005u
#define TEEC_ERROR_BAD_PARAMETERS   0xFFFF0006u
#define TEEC_ERROR_BAD_STATE        0xFFFF0007u
#define TEEC_ERROR_ITEM_NOT_FOUND   0xFFFF0008u
#define TEEC_ERROR_NOT_IMPLEMENTED  0xFFFF0009u
#define TEEC_ERROR_NOT_SUPPORTED    0xFFFF000Au
#define TEEC_ERROR_NO_DATA          0xFFFF000Bu
#define TEEC_ERROR_OUT_OF_MEMORY    0xFFFF000Cu
#define TEEC_ERROR_BUSY             0xFFFF000Du
#define TEEC_ERROR_COMMUNICATION    0xFFFF000Eu
#define TEEC_ERROR_SECURITY         0xFFFF000Fu
#define TEEC_ERROR_SHORT_BUFFER     0xFFFF0010u
#define TEEC_ERROR_EXTERNAL_CANCEL  0xFFFF0011u
#define TEEC_ERROR_TARGET_DEAD      0xFFFF3024u

/* Return code origins */
#define TEEC_ORIGIN_API          0x00000001u
#define TEEC_ORIGIN_COMMS        0x00000002u
#define TEEC_ORIGIN_TEE          0x00000003u
#define TEEC_ORIGIN_TRUSTED_APP  0x00000004u

/* Parameter types */
#define TEEC_NONE                   0x00000000u
#define TEEC_VALUE_INPUT            0x00000001u
#define TEEC_VALUE_OUTPUT           0x00000002u
#define TEEC_VALUE_INOUT            0x00000003u
#define TEEC_MEMREF_TEMP_INPUT      0x00000005u
#define TEEC_MEMREF_TEMP_OUTPUT     0x00000006u
#define TEEC_MEMREF_TEMP_INOUT      0x00000007u
#define TEEC_MEMREF_WHOLE           0x0000000Cu
#define TEEC_MEMREF_PARTIAL_INPUT   0x0000000Du
#define TEEC_MEMREF_PARTIAL_OUTPUT  0x0000000Eu
#define TEEC_MEMREF_PARTIAL_INOUT   0x0000000Fu

/* Shared memory flags: the directions a block may be used in */
#define TEEC_MEM_INPUT   0x00000001u
#define TEEC_MEM_OUTPUT  0x00000002u

/* Login methods */
#define TEEC_LOGIN_PUBLIC             0x00000000u
#define TEEC_LOGIN_USER               0x00000001u
#define TEEC_LOGIN_GROUP              0x00000002u
#define TEEC_LOGIN_APPLICATION        0x00000004u
#define TEEC_LOGIN_USER_APPLICATION   0x00000005u
#define TEEC_LOGIN_GROUP_APPLICATION  0x00000006u

/* Packs four parameter types, parameter 0 in the lowest four bits. */
#define TEEC_PARAM_TYPES(p0, p1, p2, p3) \
  ((uint32_t)(p0) | ((uint32_t)(p1) << 4) | ((uint32_t)(p2) << 8) | ((uint32_t)(p3) << 12))
#define TEEC_PARAM_TYPE_GET(types, i) (((types) >> ((i) * 4)) & 0xFu)

typedef uint32_t TEEC_Result;

typedef struct {
  uint32_t timeLow;
  uint16_t timeMid;
  uint16_t timeHiAndVersion;
  uint8_t clockSeqAndNode[8];
} TEEC_UUID;

/* A connection to the TEE. Kept small: a context and a session fit in 128
 * bytes, so stream contexts can hold both in a fixed field. */
typedef struct {
  int fd;          /* connection to the daemon, -1 when not initialised */
  uint32_t flags;  /* libteec's own state of the connection */
  void *area;      /* libteec's own: the connection's invocation area, or NULL */
  uint32_t sessions; /* libteec's own: sessions this process opened on it and holds */
} TEEC_Context;

typedef struct {
  TEEC_Context *ctx;
  uint32_t session_id;
} TEEC_Session;

/* A block of shared memory: registered (the client's own buffer) or
 * allocated by libteec. buffer, size and flags are the client's to set
 * before registering (size and flags before allocating); the rest is
 * libteec's own. */
typedef struct {
  void *buffer;
  size_t size;
  uint32_t flags;          /* TEEC_MEM_INPUT, TEEC_MEM_OUTPUT or both */
  void *allocated;         /* libteec's own: the block it allocated, NULL for registered memory */
  size_t allocated_size;   /* libteec's own: that block's size */
} TEEC_SharedMemory;

typedef struct {
  void *buffer;
  size_t size;
} TEEC_TempMemoryReference;

typedef struct {
  TEEC_SharedMemory *parent;
  size_t size;
  size_t offset;
} TEEC_RegisteredMemoryReference;

typedef struct {
  uint32_t a;
  uint32_t b;
} TEEC_Value;

typedef union {
  TEEC_TempMemoryReference tmpref;
  TEEC_RegisteredMemoryReference memref;
  TEEC_Value value;
} TEEC_Parameter;

typedef struct {
  uint32_t started;
  uint32_t paramTypes;
  TEEC_Parameter params[TEEC_CONFIG_PAYLOAD_REF_COUNT];
  TEEC_Session *session;
} TEEC_Operation;

/* Connects to the TEE. name must be NULL (the default TEE). Fails with
 * TEEC_ERROR_ITEM_NOT_FOUND when no TEE (no teesim daemon) is reachable. */
TEEC_Result TEEC_InitializeContext(const char *name, TEEC_Context *context);

/* Closes the connection; every session still open on it is closed. */
void TEEC_FinalizeContext(TEEC_Context *context);

/* Opens a session to the TA named by destination. operation may be NULL. */
TEEC_Result TEEC_OpenSession(TEEC_Context *context, TEEC_Session *session,
                             const TEEC_UUID *destination, uint32_t connectionMethod,
                             const void *connectionData, TEEC_Operation *operation,
                             uint32_t *returnOrigin);

void TEEC_CloseSession(TEEC_Session *session);

/* Registers the client's buffer (shared_memory->buffer, size, flags) as
 * shared memory. TEEC_ERROR_BAD_PARAMETERS for a NULL context, block or
 * buffer, or flags that are not TEEC_MEM_INPUT, TEEC_MEM_OUTPUT or both. */
TEEC_Result TEEC_RegisterSharedMemory(TEEC_Context *context, TEEC_SharedMemory *shared_memory);

/* Allocates shared_memory->size bytes (zero-filled) into buffer; a size of 0
 * gets a buffer that is not NULL and must not be read. Same refusals as
 * registering; TEEC_ERROR_OUT_OF_MEMORY when no memory is left. */
TEEC_Result TEEC_AllocateSharedMemory(TEEC_Context *context, TEEC_SharedMemory *shared_memory);

/* Releases a registered block (the buffer stays the client's) or frees an
 * allocated one, whose bytes are wiped first; buffer is set to NULL either
 * way. NULL or an already released block: nothing happens. */
void TEEC_ReleaseSharedMemory(TEEC_SharedMemory *shared_memory);

/* Invokes one command. After the call, whatever its result, the OUTPUT and
 * INOUT parameters hold what the TA left: a memref receives min(size the TA
 * left, its buffer's size) bytes and its size is set to the size the TA left,
 * which is larger than the buffer for a short-buffer answer.
 *
 * Memory references into shared memory: TEEC_MEMREF_WHOLE is the whole block
 * in the directions of its flags (the TA sees an INPUT, OUTPUT or INOUT
 * memref); TEEC_MEMREF_PARTIAL_INPUT, _OUTPUT and _INOUT are size bytes at
 * offset, which must lie inside the block, whose flags must include the
 * reference's directions. Otherwise TEEC_ERROR_BAD_PARAMETERS, origin API,
 * as is a reference to a released block. An output reference gets the size
 * the TA left in memref.size, and that many bytes at its place in the block
 * when they fit the reference (the block's size for a whole one). */
TEEC_Result TEEC_InvokeCommand(TEEC_Session *session, uint32_t commandID,
                               TEEC_Operation *operation, uint32_t *returnOrigin);

#ifdef __cplusplus
}
#endif

#endif /* TEE_CLIENT_API_H */
