/*
 * storage_limits.h - the storage TA's bounds: what one request may carry and
 * what the store may hold. Plain macros, so that user_ta_header_defines.h
 * can state them as the TA's properties.
 *
 * The held-record limits are read at TA creation from the TA's own
 * properties (TEE_PROPSET_CURRENT_TA, names below), so that a build for a
 * board may change them in user_ta_header_defines.h; a missing property, or
 * one outside [1, ceiling], leaves the default.
 */
#ifndef STORAGE_LIMITS_H
#define STORAGE_LIMITS_H

/* Longest message a held key signs or verifies; it is hashed in pieces
 * from the client's buffer, so no heap is sized from it. */
#define STORAGE_MAX_MESSAGE (1024u * 1024u)

/* Longest identifier, in bytes (without its terminating zero). */
#define STORAGE_MAX_IDENT 64u

#define STORAGE_MAX_OBJECT_PROP    "vorlu.storage.max_object"
#define STORAGE_DEFAULT_MAX_OBJECT 4096u
#define STORAGE_MAX_OBJECT_CEILING (1024u * 1024u)

/* What one owner may hold: records (objects and keys together) and bytes of
 * content (a held key counts 96). */
#define STORAGE_OWNER_RECORDS_PROP    "vorlu.storage.owner_records"
#define STORAGE_DEFAULT_OWNER_RECORDS 1024u
#define STORAGE_OWNER_RECORDS_CEILING 1000000u
#define STORAGE_OWNER_BYTES_PROP      "vorlu.storage.owner_bytes"
#define STORAGE_DEFAULT_OWNER_BYTES   (4u * 1024u * 1024u)
#define STORAGE_OWNER_BYTES_CEILING   (1024u * 1024u * 1024u)

/* What the whole store may hold, every owner together. */
#define STORAGE_TOTAL_RECORDS_PROP    "vorlu.storage.total_records"
#define STORAGE_DEFAULT_TOTAL_RECORDS 16384u
#define STORAGE_TOTAL_RECORDS_CEILING 16000000u
#define STORAGE_TOTAL_BYTES_PROP      "vorlu.storage.total_bytes"
#define STORAGE_DEFAULT_TOTAL_BYTES   (64u * 1024u * 1024u)
#define STORAGE_TOTAL_BYTES_CEILING   0xFFFFFFFFu

#endif /* STORAGE_LIMITS_H */
