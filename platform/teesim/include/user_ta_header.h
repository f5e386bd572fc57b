/*
 * user_ta_header.h - the vocabulary of a TA's user_ta_header_defines.h: the
 * flag bits of TA_FLAGS and the property types of
 * TA_CURRENT_TA_EXT_PROPERTIES, with the values of the OP-TEE TA kit, so one
 * configuration header builds with both.
 *
 * C11 and C++; like the kit's, it has no extern "C" guard of its own.
 */
#ifndef USER_TA_HEADER_H
#define USER_TA_HEADER_H

#include <stdint.h>

#include <tee_internal_api.h>

#define TA_FLAG_SINGLE_INSTANCE      (1u << 2)
#define TA_FLAG_MULTI_SESSION        (1u << 3)
#define TA_FLAG_INSTANCE_KEEP_ALIVE  (1u << 4)

enum user_ta_prop_type {
  USER_TA_PROP_TYPE_BOOL = 0,   /* value points at a bool */
  USER_TA_PROP_TYPE_U32 = 1,    /* value points at a uint32_t */
  USER_TA_PROP_TYPE_UUID = 2,   /* value points at a TEE_UUID */
  USER_TA_PROP_TYPE_IDENTITY = 3,
  USER_TA_PROP_TYPE_STRING = 4, /* value is a NUL-terminated string */
  USER_TA_PROP_TYPE_BINARY_BLOCK = 5,
  USER_TA_PROP_TYPE_U64 = 6,    /* value points at a uint64_t */
};

/* One entry of a property table, as TA_CURRENT_TA_EXT_PROPERTIES lists them. */
struct user_ta_property {
  const char *name;
  enum user_ta_prop_type type;
  const void *value;
};

#endif /* USER_TA_HEADER_H */
