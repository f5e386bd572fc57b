/*
 * user_ta_header_defines.h - the identity and configuration of crypto_engine
 * as the TA development kit reads them to build the TA header and property
 * table (OP-TEE's user_ta_header.c; teesim's runtime builds its table from
 * the same macros).
 *
 * Version and description are not set, so the kit's defaults apply
 * ("Undefined version", "Undefined description").
 *
 * The instance flags come from crypto_engine_instance.h of the form the
 * build chose (instance/single_session by default, instance/shared with
 * CFG_CRYPTO_ENGINE_SHARED_INSTANCE=y for the kit or
 * VORLU_TEE_TA_SHARED_INSTANCE=ON for CMake); the property table follows
 * them.
 */
#ifndef USER_TA_HEADER_DEFINES_H
#define USER_TA_HEADER_DEFINES_H

#include <user_ta_header.h>

#include <crypto_engine_instance.h>
#include <crypto_engine_ta.h>

#define TA_UUID CRYPTO_TA_UUID_VALUE

#define TA_FLAGS CRYPTO_ENGINE_TA_FLAGS

/* The TA's own share of the stack; the kit adds its own 2048 bytes in the
 * TA header, which therefore records 4096. */
#define TA_STACK_SIZE (2 * 1024)

/* The heap every TEE_Malloc of the TA is served from. */
#define TA_DATA_SIZE (32 * 1024)

/* The U32 value is an array compound literal: the kit compiles this table
 * as C, where the usual &(const uint32_t){ 0x0010 } works, while the same
 * expression does not compile as C++; an array literal decays to the same
 * pointer in both languages (in C++ as the GNU extension GCC and Clang
 * accept). */
#define TA_CURRENT_TA_EXT_PROPERTIES                                                                               \
  { "gp.ta.description", USER_TA_PROP_TYPE_STRING, "Example of TA writing/reading data from its secure storage" }, \
  {                                                                                                                \
    "gp.ta.version", USER_TA_PROP_TYPE_U32, (const uint32_t[])                                                     \
    {                                                                                                              \
      0x0010                                                                                                       \
    }                                                                                                              \
  }

#endif /* USER_TA_HEADER_DEFINES_H */
