/* The failing configuration of teesim's test TA. */
#ifndef USER_TA_HEADER_DEFINES_H
#define USER_TA_HEADER_DEFINES_H

#include "echo_ta.h"

#define TA_UUID       ECHO_TA_FAILING_UUID
#define TA_FLAGS      0
#define TA_STACK_SIZE (2 * 1024)
#define TA_DATA_SIZE  ECHO_TA_DATA_SIZE

#endif /* USER_TA_HEADER_DEFINES_H */
