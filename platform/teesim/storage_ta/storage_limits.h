/*
 * storage_limits.h - the storage TA's bounds on what a request may carry.
 * Plain macros so that user_ta_header_defines.h can size the TA heap from
 * them.
 */
#ifndef STORAGE_LIMITS_H
#define STORAGE_LIMITS_H

#include <stdint.h>

/* Longest message a held key signs or verifies. The SM2 code hashes Z || M
 * in one buffer taken from the TA heap, so the heap is sized from this. */
#define STORAGE_MAX_MESSAGE (1024u * 1024u)

/* Object contents are 1 to STORAGE_DEFAULT_MAX_OBJECT bytes unless the
 * environment of the TA process sets STORAGE_MAX_OBJECT_ENV to a decimal
 * number from 1 to STORAGE_MAX_OBJECT_CEILING (tests use it to make a store
 * fail on purpose). */
#define STORAGE_DEFAULT_MAX_OBJECT 4096u
#define STORAGE_MAX_OBJECT_CEILING (1024u * 1024u)
#define STORAGE_MAX_OBJECT_ENV     "TEESIM_STORAGE_MAX_OBJECT"

/* What one owner may hold: records (objects and held keys together) and
 * bytes of their contents. teesimd's --owner-objects and --owner-bytes set
 * these variables for its TA processes; values from 1 to the ceiling are
 * taken. */
#define STORAGE_DEFAULT_OWNER_RECORDS 1024u
#define STORAGE_OWNER_RECORDS_CEILING 1000000u
#define STORAGE_OWNER_RECORDS_ENV     "TEESIM_STORAGE_OWNER_OBJECTS"
#define STORAGE_DEFAULT_OWNER_BYTES   (4u * 1024u * 1024u)
#define STORAGE_OWNER_BYTES_CEILING   (1024ull * 1024u * 1024u)
#define STORAGE_OWNER_BYTES_ENV       "TEESIM_STORAGE_OWNER_BYTES"

/* What the whole store may hold, every owner together. A daemon and its
 * store serve one user (the socket is that user's alone), so this bounds
 * what one user's programs keep, however many paths they run from: each
 * hard link or copy of a program is an owner of its own, and the per-owner
 * limits bound each path only. Set by these variables, from 1 to the
 * ceiling. */
#define STORAGE_DEFAULT_TOTAL_RECORDS 16384u
#define STORAGE_TOTAL_RECORDS_CEILING 16000000u
#define STORAGE_TOTAL_RECORDS_ENV     "TEESIM_STORAGE_TOTAL_OBJECTS"
#define STORAGE_DEFAULT_TOTAL_BYTES   (64u * 1024u * 1024u)
#define STORAGE_TOTAL_BYTES_CEILING   (16ull * 1024u * 1024u * 1024u)
#define STORAGE_TOTAL_BYTES_ENV       "TEESIM_STORAGE_TOTAL_BYTES"

#ifdef __cplusplus
/* The limits for this TA process: the environment's value when it is a
 * valid number in range, else the default (an invalid value is reported on
 * the trace log). Read once, at TA creation. */
uint32_t storage_max_object_from_env();
uint64_t storage_owner_records_from_env();
uint64_t storage_owner_bytes_from_env();
uint64_t storage_total_records_from_env();
uint64_t storage_total_bytes_from_env();
#endif

#endif /* STORAGE_LIMITS_H */
