/*
 * user_ta_header_defines.h - the identity and configuration of the storage
 * TA as the TA development kit reads them to build the TA header and
 * property table (teesim's runtime builds its table from the same macros).
 */
#ifndef USER_TA_HEADER_DEFINES_H
#define USER_TA_HEADER_DEFINES_H

#include <user_ta_header.h>

#include <storage_ta_commands.h>

#define TA_UUID STORAGE_TA_UUID_VALUE

/* One instance for every client, many sessions at once, kept alive between
 * them: flag word 0x1c. */
#define TA_FLAGS (TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION | TA_FLAG_INSTANCE_KEEP_ALIVE)

/* The TA's own share of the stack, which scripts/check-ta-kit holds its
 * deepest chain of frames to; the kit adds 2048 bytes of its own in the TA
 * header. The SM2 multiplications' frames are the deepest. */
#define TA_STACK_SIZE (2 * 1024)

/* The heap: one record being written or read (its content, up to the
 * object limit, and a 136-byte header) or the SM2 schemes' workspace (under
 * 2 KiB), never both; messages are hashed in place and take none. A larger
 * object limit needs a larger heap. */
#define TA_DATA_SIZE (32 * 1024)

/* Version and description. A build may add the limits of storage_limits.h
 * here as U32 properties of their names; without one, its default holds.
 * The U32 values are array compound literals, which both the kit's C and
 * teesim's C++ accept. */
/* clang-format off */
#define TA_CURRENT_TA_EXT_PROPERTIES \
  { "gp.ta.description", USER_TA_PROP_TYPE_STRING, "Secure objects and held SM2 keys" }, \
  { "gp.ta.version", USER_TA_PROP_TYPE_U32, (const uint32_t[]){ 0x0020 } }
/* clang-format on */

#endif /* USER_TA_HEADER_DEFINES_H */
