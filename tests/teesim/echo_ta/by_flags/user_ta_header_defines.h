/* teesim's test TA with the flag word ECHO_TA_FLAGS that the build gives
 * it: one binary for each combination of the three instance flags, each
 * with the UUID ECHO_TA_BY_FLAGS_UUID names for its word. */
#ifndef USER_TA_HEADER_DEFINES_H
#define USER_TA_HEADER_DEFINES_H

#include "echo_ta.h"

#define TA_UUID       ECHO_TA_BY_FLAGS_UUID(ECHO_TA_FLAGS)
#define TA_FLAGS      ECHO_TA_FLAGS
#define TA_STACK_SIZE (2 * 1024)
#define TA_DATA_SIZE  ECHO_TA_DATA_SIZE

#endif /* USER_TA_HEADER_DEFINES_H */
