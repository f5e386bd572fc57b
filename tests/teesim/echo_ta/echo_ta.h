/*
 * echo_ta.h - the command interface of teesim's own test TA, shared by the
 * TA and the tests.
 */
#ifndef ECHO_TA_H
#define ECHO_TA_H

#include <stdint.h>

/* Single instance, one session at a time, not kept alive. */
/* clang-format off */
#define ECHO_TA_SINGLE_UUID \
  { 0x5e7d0001, 0x3c1a, 0x4b6e, { 0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, 0x01 } }
/* Single instance, multi-session, not kept alive. */
#define ECHO_TA_MULTI_UUID \
  { 0x5e7d0001, 0x3c1a, 0x4b6e, { 0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, 0x02 } }
/* TA_CreateEntryPoint fails with TEE_ERROR_ACCESS_DENIED. */
#define ECHO_TA_FAILING_UUID \
  { 0x5e7d0001, 0x3c1a, 0x4b6e, { 0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, 0x03 } }
/* The TA with flag word f, one of the eight combinations of
 * TA_FLAG_SINGLE_INSTANCE, TA_FLAG_MULTI_SESSION and
 * TA_FLAG_INSTANCE_KEEP_ALIVE (0x00 to 0x1c): its last byte is f. */
#define ECHO_TA_BY_FLAGS_UUID(f) \
  { 0x5e7d0002, 0x3c1a, 0x4b6e, { 0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, (f) } }
/* clang-format on */

#define ECHO_TA_DATA_SIZE 16384u

/* Any types word. Per parameter: VALUE_INOUT and MEMREF_INOUT come back
 * bit-inverted; VALUE_OUTPUT receives the nearest VALUE_INPUT before it;
 * MEMREF_OUTPUT receives the bytes of the nearest MEMREF_INPUT before it
 * (as many as fit) and that input's size, and the command answers
 * TEE_ERROR_SHORT_BUFFER when they did not all fit. An output with no such
 * input is left alone. */
#define ECHO_CMD_ECHO 1u
/* P0 any memref, P1 VALUE_OUTPUT: a = 1 if P0's buffer is NULL, b = its size. */
#define ECHO_CMD_PROBE 2u
/* P0 VALUE_INPUT a = bytes, P1 VALUE_OUTPUT: a = 1 if TEE_Malloc served
 * them, b = 1 if they were all zero. The block is dirtied, then freed. */
#define ECHO_CMD_HEAP 3u
/* P0 VALUE_INPUT a = panic code; writes the line "panicking with 0x<code>"
 * first. */
#define ECHO_CMD_PANIC 4u
/* Writes one line at each level, then a raw line. */
#define ECHO_CMD_TRACE 5u
/* P0 VALUE_INPUT a = bytes allocated and never freed. */
#define ECHO_CMD_LEAK 6u
/* P0 VALUE_OUTPUT a = commands counted by this instance, this one included. */
#define ECHO_CMD_COUNT 7u
/* P0 VALUE_OUTPUT a = client pid, b = client uid; P1 MEMREF_OUTPUT = client
 * path as TEE_GetPropertyAsString gives it (NUL included); P2 MEMREF_OUTPUT =
 * the storage directory the same way. */
#define ECHO_CMD_CLIENT 8u
/* Writes the line "crashing", then dies of a trap (SIGILL on x86-64,
 * SIGTRAP on AArch64). */
#define ECHO_CMD_CRASH 9u
/* P0 VALUE_INPUT a = a size, P1 MEMREF_OUTPUT or MEMREF_INOUT: its buffer
 * filled with ECHO_RESIZE_FILL, its size set to a; answers
 * TEE_ERROR_SHORT_BUFFER when a is over the size it came with. */
#define ECHO_CMD_RESIZE  10u
#define ECHO_RESIZE_FILL 0x5Au
/* P0 VALUE_OUTPUT a = the login of TEE_PROPSET_CURRENT_CLIENT
 * "gpd.client.identity"; P1 MEMREF_OUTPUT (16 bytes) = its UUID as
 * canonical bytes; P2 MEMREF_OUTPUT = the identity as
 * TEE_GetPropertyAsString gives it (NUL included). */
#define ECHO_CMD_IDENTITY 11u

#endif /* ECHO_TA_H */
