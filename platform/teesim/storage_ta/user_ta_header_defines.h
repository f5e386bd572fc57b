/*
 * user_ta_header_defines.h - identity and configuration of teesim's storage
 * TA: one instance shared by every client, many sessions at once, kept alive
 * between sessions so the database stays open.
 */
#ifndef USER_TA_HEADER_DEFINES_H
#define USER_TA_HEADER_DEFINES_H

#include <user_ta_header.h>

#include "storage_limits.h"

/* d695037c-ac3d-4b47-aeeb-20ca766a2227 */
/* clang-format off */
#define TA_UUID \
  { 0xd695037c, 0xac3d, 0x4b47, { 0xae, 0xeb, 0x20, 0xca, 0x76, 0x6a, 0x22, 0x27 } }
/* clang-format on */

#define TA_FLAGS (TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION | TA_FLAG_INSTANCE_KEEP_ALIVE)

/* A host process: SQLite and OpenSSL run on the process stack, not on a
 * kit-sized one. The value is what the property table announces. */
#define TA_STACK_SIZE (64 * 1024)

/* The SM2 code takes message + 32 bytes from the TA heap for one signature
 * or verification; the rest covers the heap's own bookkeeping. */
#define TA_DATA_SIZE (STORAGE_MAX_MESSAGE + 64 * 1024)

#define TA_CURRENT_TA_EXT_PROPERTIES                                                                   \
  {"gp.ta.description", USER_TA_PROP_TYPE_STRING, "teesim secure object storage and held SM2 keys"}, { \
    "gp.ta.version", USER_TA_PROP_TYPE_U32, (const uint32_t[]) { 0x0010 }                              \
  }

#endif /* USER_TA_HEADER_DEFINES_H */
