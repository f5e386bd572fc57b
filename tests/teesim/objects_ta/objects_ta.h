/*
 * objects_ta.h - the command interface of teesim's trusted storage test TA,
 * shared by the TA and the tests: each command makes one call of the
 * GlobalPlatform trusted storage functions and answers its result. Object
 * handles live in the TA's table of OBJECTS_SLOTS slots; a command naming
 * a slot out of range or empty answers TEE_ERROR_BAD_PARAMETERS, and so
 * does a types word other than the command's.
 */
#ifndef OBJECTS_TA_H
#define OBJECTS_TA_H

#include <stdint.h>

/* Two TAs of one source, single instance, multi-session, not kept alive. */
/* clang-format off */
#define OBJECTS_TA_A_UUID \
  { 0x5e7d0003, 0x3c1a, 0x4b6e, { 0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, 0x0a } }
#define OBJECTS_TA_B_UUID \
  { 0x5e7d0003, 0x3c1a, 0x4b6e, { 0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, 0x0b } }
/* clang-format on */

#define OBJECTS_TA_DATA_SIZE 16384u
#define OBJECTS_SLOTS        8u

/* P0 MEMREF_INPUT id, P1 MEMREF_INPUT initial data, P2 VALUE_INPUT a = data
 * flags, b = 1 to keep the handle; P3 VALUE_OUTPUT a = its slot. */
#define OBJECTS_CMD_CREATE 1u
/* P0 MEMREF_INPUT id, P1 VALUE_INPUT a = data flags, b = storage ID;
 * P2 VALUE_OUTPUT a = the handle's slot. */
#define OBJECTS_CMD_OPEN 2u
/* P0 VALUE_INPUT a = slot; P1 MEMREF_OUTPUT: the bytes read, size = count. */
#define OBJECTS_CMD_READ 3u
/* P0 VALUE_INPUT a = slot; P1 MEMREF_INPUT the bytes to write. */
#define OBJECTS_CMD_WRITE 4u
/* P0 VALUE_INPUT a = slot, b = the new size. */
#define OBJECTS_CMD_TRUNCATE 5u
/* P0 VALUE_INPUT a = slot, b = whence; P1 VALUE_INPUT a = low, b = high 32
 * bits of the offset (two's complement). */
#define OBJECTS_CMD_SEEK 6u
/* P0 VALUE_INPUT a = slot; P1 MEMREF_INPUT the new id. */
#define OBJECTS_CMD_RENAME 7u
/* P0 VALUE_INPUT a = slot: TEE_CloseAndDeletePersistentObject1; the slot
 * is emptied when it succeeds. */
#define OBJECTS_CMD_DELETE 8u
/* P0 VALUE_INPUT a = slot: TEE_CloseObject. */
#define OBJECTS_CMD_CLOSE 9u
/* P0 VALUE_INPUT a = slot; P1 VALUE_OUTPUT a = dataSize, b = dataPosition;
 * P2 VALUE_OUTPUT a = handleFlags, b = objectType. */
#define OBJECTS_CMD_INFO 10u
/* P0 MEMREF_OUTPUT: every object an enumerator gives, as its id's length
 * (1 byte), the id and its data size (4 bytes, little-endian);
 * TEE_ERROR_SHORT_BUFFER when they do not fit; what starting the
 * enumerator answers when it fails (TEE_ERROR_ITEM_NOT_FOUND: no objects). */
#define OBJECTS_CMD_LIST 11u
/* P0 VALUE_INPUT a = one of OBJECTS_MISUSE_*: a call for which the API has
 * the TA panic, on the object "misused" (created if missing). */
#define OBJECTS_CMD_MISUSE 12u

/* P0 VALUE_OUTPUT a = the process id of the instance, which teesim runs as
 * a process of its own (for a test that kills it). */
#define OBJECTS_CMD_PID 13u

#define OBJECTS_MISUSE_READ_WITHOUT_ACCESS  1u
#define OBJECTS_MISUSE_WRITE_WITHOUT_ACCESS 2u
#define OBJECTS_MISUSE_DELETE_WITHOUT_META  3u
#define OBJECTS_MISUSE_ID_TOO_LONG          4u
#define OBJECTS_MISUSE_CLOSED_HANDLE        5u

#endif /* OBJECTS_TA_H */
