/*
 * commands.h - the storage TA's command handlers and the state they share.
 *
 * Every handler checks, in this order: the whole parameter-types word, the
 * P0 record (request_fields.h), the sizes of the other parameters, the
 * owner (owner_check.h); only then does it touch the database. P3.a is the
 * status value; results are TEE results, except that verification answers
 * TEE_SUCCESS with its verdict in P3.a (0 valid, 1 invalid).
 */
#ifndef STORAGE_COMMANDS_H
#define STORAGE_COMMANDS_H

#include <stdint.h>
#include "tee_ta_api.h"

#include "device_key.h"
#include "record_db.h"

/* Command IDs, shared with the client library. */
#include "storage_ta_commands.h"

/* Set up once by TA_CreateEntryPoint, released by TA_DestroyEntryPoint. */
struct storage_state {
  record_db *db;
  uint8_t device_key[DEVICE_KEY_SIZE];
  uint32_t max_object;    /* longest object content accepted */
  uint64_t owner_records; /* records (objects and keys) one owner may hold */
  uint64_t owner_bytes;   /* bytes of content one owner may hold */
  uint64_t total_records; /* records the whole store may hold */
  uint64_t total_bytes;   /* bytes of content the whole store may hold */
};

/* TEE_SUCCESS when the owner, and the store, may take one more record of
 * content_size bytes; TEE_ERROR_STORAGE_NO_SPACE, with a trace line naming
 * the limit reached, when either would hold more than st allows. */
TEE_Result check_owner_room(storage_state &st, const char *command, const uint8_t *owner, uint32_t content_size);

/* 1, types 0x2555: P0 secure_data_attr, P1 the content (1..max_object
 * bytes, more is TEE_ERROR_EXCESS_DATA), P2 empty. A new object only:
 * TEE_ERROR_ACCESS_CONFLICT over an existing identifier;
 * TEE_ERROR_STORAGE_NO_SPACE beyond the owner's limits. */
TEE_Result do_sos_store(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 2, types 0x2005: P0 id_with_auth. TEE_ERROR_ITEM_NOT_FOUND when absent. */
TEE_Result do_sos_delete(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 3, types 0x2065: P0 id_with_auth, P1 receives the content and its size.
 * A P1 shorter than the content: TEE_ERROR_SHORT_BUFFER with the size
 * needed in P1. */
TEE_Result do_sos_fetch(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 4, types 0x2065: P0 id_with_auth, P1 exactly 12 bytes receiving
 * {type, perm, size} as stored. */
TEE_Result do_sos_read_info(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 10, types 0x2065: P0 id_with_auth, P1 exactly 64 bytes receiving the
 * public key of a new key pair. TEE_ERROR_ACCESS_CONFLICT when the
 * identifier already holds a key (which stays as it was);
 * TEE_ERROR_STORAGE_NO_SPACE beyond the owner's limits. */
TEE_Result do_km_sm2_gen_key(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 11, types 0x2655: P0 id_with_auth, P1 the message (1..STORAGE_MAX_MESSAGE
 * bytes), P2 exactly 64 bytes receiving r || s (empty user identity). */
TEE_Result do_km_sm2_sign(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 12, types 0x2555: P0 id_with_auth, P1 the message as for signing, P2 the
 * 64-byte signature. */
TEE_Result do_km_sm2_verify(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 19, types 0x2005: P0 id_with_auth. Deletes the held key;
 * TEE_ERROR_ITEM_NOT_FOUND when the identifier holds none (an object of the
 * same name is never touched). */
TEE_Result do_km_sm2_delete(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

#endif /* STORAGE_COMMANDS_H */
