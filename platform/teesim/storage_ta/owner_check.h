/*
 * owner_check.h - tying a request to the program that sent it.
 *
 * The client library sends the SM3 digest of its executable's path as
 * auth_data. The daemon offers the path of the process that sent the
 * request, taken from the kernel for that request, so the TA recomputes the
 * digest from that path and accepts only a request whose auth_data matches:
 * a program cannot name another one's objects.
 */
#ifndef OWNER_CHECK_H
#define OWNER_CHECK_H

#include <stdint.h>
#include "tee_ta_api.h"

/* TEE_SUCCESS when auth_data (32 bytes) equals SM3 of the current client's
 * path (the text, no terminating zero); TEE_ERROR_ACCESS_DENIED otherwise,
 * also when the path is not available. Compares in constant time. */
TEE_Result check_owner(const uint8_t *auth_data);

#endif /* OWNER_CHECK_H */
