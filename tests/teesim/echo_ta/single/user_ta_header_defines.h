/* The single configuration of teesim's test TA. */
#ifndef USER_TA_HEADER_DEFINES_H
#define USER_TA_HEADER_DEFINES_H

#include "echo_ta.h"

#define TA_UUID        ECHO_TA_SINGLE_UUID
#define TA_FLAGS       TA_FLAG_SINGLE_INSTANCE
#define TA_STACK_SIZE  (2 * 1024)
#define TA_DATA_SIZE   ECHO_TA_DATA_SIZE
#define TA_VERSION     "1.2"
#define TA_DESCRIPTION "teesim echo TA"
#define TA_CURRENT_TA_EXT_PROPERTIES                                  \
  {"echo.flag", USER_TA_PROP_TYPE_BOOL, &(const bool){true}},         \
      {"echo.count", USER_TA_PROP_TYPE_U32, &(const uint32_t){42}}, { \
    "echo.name", USER_TA_PROP_TYPE_STRING, "echo"                     \
  }

#endif /* USER_TA_HEADER_DEFINES_H */
