/*
 * ta_header.c - the TA header and property table, built from the TA's
 * user_ta_header_defines.h as the OP-TEE kit builds its own. Compiled as C,
 * like the kit's, so the configuration's compound literals mean the same.
 */
#include <stdbool.h>

#include <user_ta_header.h>
#include <user_ta_header_defines.h>

#include "ta_header.h"

#ifndef TA_VERSION
#define TA_VERSION "Undefined version"
#endif
#ifndef TA_DESCRIPTION
#define TA_DESCRIPTION "Undefined description"
#endif

static const bool ta_single_instance = (TA_FLAGS & TA_FLAG_SINGLE_INSTANCE) != 0;
static const bool ta_multi_session = (TA_FLAGS & TA_FLAG_MULTI_SESSION) != 0;
static const bool ta_keep_alive = (TA_FLAGS & TA_FLAG_INSTANCE_KEEP_ALIVE) != 0;
static const uint32_t ta_data_size = TA_DATA_SIZE;
static const uint32_t ta_stack_size = TA_STACK_SIZE;

const struct teesim_ta_header teesim_ta_head = {
    TA_UUID,
    TA_FLAGS,
    TA_STACK_SIZE,
    TA_DATA_SIZE,
};

const struct user_ta_property teesim_ta_props[] = {
    {"gpd.ta.singleInstance", USER_TA_PROP_TYPE_BOOL, &ta_single_instance},
    {"gpd.ta.multiSession", USER_TA_PROP_TYPE_BOOL, &ta_multi_session},
    {"gpd.ta.instanceKeepAlive", USER_TA_PROP_TYPE_BOOL, &ta_keep_alive},
    {"gpd.ta.dataSize", USER_TA_PROP_TYPE_U32, &ta_data_size},
    {"gpd.ta.stackSize", USER_TA_PROP_TYPE_U32, &ta_stack_size},
    {"gpd.ta.version", USER_TA_PROP_TYPE_STRING, TA_VERSION},
    {"gpd.ta.description", USER_TA_PROP_TYPE_STRING, TA_DESCRIPTION},
#ifdef TA_CURRENT_TA_EXT_PROPERTIES
    TA_CURRENT_TA_EXT_PROPERTIES
#endif
};

const size_t teesim_ta_num_props = sizeof teesim_ta_props / sizeof teesim_ta_props[0];
