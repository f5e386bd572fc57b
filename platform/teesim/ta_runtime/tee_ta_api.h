/*
 * tee_ta_api.h - the TA-side headers (tee_internal_api.h, trace.h,
 * user_ta_header.h) with C linkage, for teesim's own C++: the TA runtime,
 * the storage TA and the tests that call TA code in-process.
 *
 * Those headers carry no extern "C" guards, as the OP-TEE TA kit's do not,
 * so C++ that declares or calls their functions includes them through here.
 */
#ifndef TEESIM_TEE_TA_API_H
#define TEESIM_TEE_TA_API_H

extern "C" {
#include <tee_internal_api.h>
#include <trace.h>
#include <user_ta_header.h>
}

#endif /* TEESIM_TEE_TA_API_H */
