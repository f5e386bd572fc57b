/*
 * request_fields.h - the P0 record every storage request starts with, read
 * once from the client's buffer into TA memory and checked there.
 *
 * A record carries the caller's 32-byte auth_data and an identifier of 1 to
 * 64 characters; it is sent cut just after the identifier's terminating
 * zero, so its size says how long the identifier is: the identifier must be
 * non-empty, hold no zero, and the record's last byte must be its zero.
 *   id_with_auth:     auth_data (32) | identifier | 0      34..97 bytes
 *   secure_data_attr: type (4) | perm (4) | auth_data (32) | identifier | 0
 *                                                          42..105 bytes
 * A refused record is TEE_ERROR_BAD_PARAMETERS after an error line that
 * never quotes the identifier (the client's text).
 */
#ifndef STORAGE_REQUEST_FIELDS_H
#define STORAGE_REQUEST_FIELDS_H

#include "tee_headers.h"

#include "storage_limits.h"

#define STORAGE_AUTH_SIZE 32u

/* A request's record, copied out of the client's buffer. */
struct request_id {
  uint8_t auth_data[STORAGE_AUTH_SIZE];
  char ident[STORAGE_MAX_IDENT + 1]; /* ident_len bytes, then zeros */
  uint32_t ident_len;                /* 1..64 */
  uint32_t type;                     /* secure_data_attr only, else 0 */
  uint32_t perm;                     /* secure_data_attr only, else 0 */
};

/* Reads an id_with_auth record from p0 (a memref) into *out. */
TEE_Result read_id_with_auth(const TEE_Param &p0, request_id *out);

/* Reads a secure_data_attr record from p0 into *out, with its type and
 * permission words (native byte order). */
TEE_Result read_secure_data_attr(const TEE_Param &p0, request_id *out);

/* TEE_SUCCESS when types equals expected, else TEE_ERROR_BAD_PARAMETERS
 * after an error line naming the command. */
TEE_Result check_param_types(const char *command, uint32_t types, uint32_t expected);

#endif /* STORAGE_REQUEST_FIELDS_H */
