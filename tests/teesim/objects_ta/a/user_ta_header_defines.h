/* Configuration a of teesim's trusted storage test TA. */
#ifndef USER_TA_HEADER_DEFINES_H
#define USER_TA_HEADER_DEFINES_H

#include "objects_ta.h"

#define TA_UUID       OBJECTS_TA_A_UUID
#define TA_FLAGS      (TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION)
#define TA_STACK_SIZE (2 * 1024)
#define TA_DATA_SIZE  OBJECTS_TA_DATA_SIZE

#endif /* USER_TA_HEADER_DEFINES_H */
