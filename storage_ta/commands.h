/*
 * commands.h - the storage TA's command handlers and the limits they share.
 *
 * Every handler checks, in this order: the whole parameter-types word, the
 * P0 record (request_fields.h), the sizes of the other parameters, the
 * owner (record_owner.h); only then does it touch storage. P3.a is the
 * status value, set to 0 by the dispatcher; results are TEE results, except
 * that verification answers TEE_SUCCESS with its verdict in P3.a (0 valid,
 * 1 invalid). docs/storage_ta.md is the reference of each command.
 */
#ifndef STORAGE_COMMANDS_H
#define STORAGE_COMMANDS_H

#include "tee_headers.h"

#include "record_owner.h"
#include "storage_ta_commands.h"

/* Read once, when the instance is created (storage_limits.h). */
struct storage_limits {
  uint32_t max_object;    /* longest object content accepted */
  uint32_t owner_records; /* records (objects and keys) one owner may hold */
  uint32_t owner_bytes;   /* bytes of content one owner may hold */
  uint32_t total_records; /* records the whole store may hold */
  uint32_t total_bytes;   /* bytes of content the whole store may hold */
};

/* TEE_SUCCESS when the owner, and the store, may hold added_records more
 * records (0 or 1) and added_bytes more bytes of content in place of
 * removed_bytes; TEE_ERROR_STORAGE_NO_SPACE, after an error line naming the
 * limit reached, when either would pass its limit. Counts the TA's
 * persistent objects with an enumerator. */
TEE_Result check_owner_room(const storage_limits &limits, const char *command, const record_owner &owner,
                            uint32_t added_records, uint32_t added_bytes, uint32_t removed_bytes);

/* 1, types 0x2555: P0 secure_data_attr, P1 the content (1..max_object
 * bytes, more is TEE_ERROR_EXCESS_DATA), P2 empty. A new object only:
 * TEE_ERROR_ACCESS_CONFLICT over an existing identifier, except that a
 * damaged object is replaced. */
TEE_Result do_sos_store(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 13, types 0x2555 as store: the object must exist
 * (TEE_ERROR_ITEM_NOT_FOUND otherwise, damaged or not); its content, type
 * and permission are replaced in one step. */
TEE_Result do_sos_update(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 2, types 0x2005: P0 id_with_auth. TEE_ERROR_ITEM_NOT_FOUND when absent. */
TEE_Result do_sos_delete(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 3, types 0x2065: P0 id_with_auth, P1 receives the content and its size.
 * A P1 shorter than the content: TEE_ERROR_SHORT_BUFFER with the size
 * needed in P1. */
TEE_Result do_sos_fetch(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 4, types 0x2065: P0 id_with_auth, P1 exactly 12 bytes receiving
 * {type, perm, size} as stored. */
TEE_Result do_sos_read_info(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 10, types 0x2065: P0 id_with_auth, P1 exactly 64 bytes receiving the
 * public key of a new key pair. TEE_ERROR_ACCESS_CONFLICT when the
 * identifier already holds a key (which stays as it was). */
TEE_Result do_km_sm2_gen_key(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 11, types 0x2655: P0 id_with_auth, P1 the message (1..STORAGE_MAX_MESSAGE
 * bytes), P2 exactly 64 bytes receiving r || s (empty user identity). */
TEE_Result do_km_sm2_sign(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 12, types 0x2555: P0 id_with_auth, P1 the message as for signing, P2 the
 * 64-byte signature. */
TEE_Result do_km_sm2_verify(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 14 and 15, types 0x2655 and 0x2555 as 11 and 12, with P1 the identifier's
 * length (2 bytes, big-endian, 0..SM2_LONG_ID_MAX_LEN), the identifier, then
 * the message (0..STORAGE_MAX_MESSAGE bytes): e = SM3(Z || M) under that
 * identifier. */
TEE_Result do_km_sm2_sign_with_id(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);
TEE_Result do_km_sm2_verify_with_id(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 16 and 17, types 0x2655 and 0x2555 as 11 and 12, with P1 the digest e
 * itself, exactly 32 bytes. */
TEE_Result do_km_sm2_sign_digest(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);
TEE_Result do_km_sm2_verify_digest(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 18, types 0x2065 as keygen: P0 id_with_auth, P1 exactly 64 bytes
 * receiving the held key's public key. TEE_ERROR_ITEM_NOT_FOUND when the
 * identifier holds no key. */
TEE_Result do_km_sm2_pubkey(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 19, types 0x2005 as delete: P0 id_with_auth; the held key of that name
 * is deleted. TEE_ERROR_ITEM_NOT_FOUND when there is none. */
TEE_Result do_km_delete(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

/* 20, types 0x2065: P0 the caller's auth_data alone (exactly 32 bytes), P1
 * receives the names of the caller's own records, one entry each:
 * kind (1: an object, 2: a held key) | identifier length (1) | identifier,
 * in the order the trusted storage lists them, and P1.size set to their
 * length. A P1 shorter than that (no buffer with size 0 asks for it):
 * TEE_ERROR_SHORT_BUFFER with the size needed in P1.size. */
TEE_Result do_sos_list(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]);

#endif /* STORAGE_COMMANDS_H */
