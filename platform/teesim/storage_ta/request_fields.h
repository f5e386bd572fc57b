/*
 * request_fields.h - reading the P0 record that every storage request starts
 * with, trusting nothing in it.
 *
 * A record carries the caller's 32-byte auth_data and an identifier of 1 to
 * 64 characters; it is sent cut just after the identifier's terminating
 * zero, so its size says how long the identifier is: the identifier must be
 * non-empty, hold no zero, and the record's last byte must be its zero.
 *   id_with_auth:     auth_data (32) | identifier | 0      34..97 bytes
 *   secure_data_attr: type (4) | perm (4) | auth_data (32) | identifier | 0
 *                                                          42..105 bytes
 */
#ifndef REQUEST_FIELDS_H
#define REQUEST_FIELDS_H

#include <stdint.h>
#include "tee_ta_api.h"

/* Points into the request's P0 buffer, valid for the command. */
struct request_id {
  const uint8_t *auth_data; /* 32 bytes */
  const char *ident;        /* ident_len bytes, zero-terminated */
  uint32_t ident_len;       /* 1..64 */
};

/* Reads an id_with_auth record from p0 (a memref). TEE_SUCCESS with *out
 * filled, or TEE_ERROR_BAD_PARAMETERS (with a trace line) for any record
 * that breaks the rule above. */
TEE_Result parse_id_with_auth(const TEE_Param &p0, request_id *out);

/* Reads a secure_data_attr record from p0, as parse_id_with_auth, and its
 * type and permission words (native byte order). */
TEE_Result parse_secure_data_attr(const TEE_Param &p0, request_id *out, uint32_t *type, uint32_t *perm);

/* TEE_SUCCESS when types equals expected, else TEE_ERROR_BAD_PARAMETERS with
 * a trace line naming the command. */
TEE_Result check_param_types(const char *command, uint32_t types, uint32_t expected);

#endif /* REQUEST_FIELDS_H */
