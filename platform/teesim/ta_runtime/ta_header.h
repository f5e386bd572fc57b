/*
 * ta_header.h - what the TA runtime knows of the TA it runs: the header and
 * property table that ta_header.c builds from the TA's
 * user_ta_header_defines.h, compiled once per TA. C11 and C++.
 */
#ifndef TEESIM_TA_HEADER_H
#define TEESIM_TA_HEADER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Inside the guard: the TA-side headers have none of their own. */
#include <user_ta_header.h>

struct teesim_ta_header {
  TEE_UUID uuid;
  uint32_t flags;      /* TA_FLAG_* bits */
  uint32_t stack_size; /* TA_STACK_SIZE */
  uint32_t data_size;  /* TA_DATA_SIZE: the heap arena */
};

extern const struct teesim_ta_header teesim_ta_head;
/* gpd.ta.* entries first, in the kit's order, then the TA's own. */
extern const struct user_ta_property teesim_ta_props[];
extern const size_t teesim_ta_num_props;

#ifdef __cplusplus
}
#endif

#endif /* TEESIM_TA_HEADER_H */
