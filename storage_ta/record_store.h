/*
 * record_store.h - the storage TA's records as persistent objects of GP
 * trusted storage (TEE_STORAGE_PRIVATE): one object per record, which the
 * trusted OS keeps private to this TA, atomic and durable.
 *
 * Object ID (49 bytes): the owner's tag (16, record_owner.h), the kind (1),
 * then SM3(tag | kind | identifier) (32). A record's objects of one owner
 * thus share a prefix, which lets the limits count them from the IDs alone.
 *
 * Object data: a header of 136 bytes, then the content.
 *   0   4  "VSR1"
 *   4   1  kind          5  1  identifier length   6  2  zero
 *   8   4  type         12  4  perm                16  4  content size
 *  20   4  identity login          24  16  identity UUID (canonical order)
 *  40  32  auth_data               72  64  identifier, zero-padded
 * Words are little-endian (storage_bytes.h). The header names the record in
 * full, so an object reached by an ID whose hash collided, or whose data was
 * changed or cut, is told apart: TEE_ERROR_CORRUPT_OBJECT.
 *
 * A record is written in one TEE_CreatePersistentObject carrying header and
 * content as its initial data: it exists whole or not at all, and a replace
 * (TEE_DATA_FLAG_OVERWRITE) leaves the old record or the new one, never
 * neither. Storage results pass through as GP gives them
 * (TEE_ERROR_ITEM_NOT_FOUND, TEE_ERROR_ACCESS_CONFLICT,
 * TEE_ERROR_STORAGE_NO_SPACE, TEE_ERROR_CORRUPT_OBJECT, ...), the second
 * corruption code folded into the first.
 */
#ifndef STORAGE_RECORD_STORE_H
#define STORAGE_RECORD_STORE_H

#include "tee_headers.h"

#include "record_owner.h"

#define RECORD_ID_SIZE     (STORAGE_OWNER_TAG_SIZE + 1u + 32u)
#define RECORD_HEADER_SIZE 136u

/* Record kinds: separate name spaces of one owner. */
#define RECORD_OBJECT  ((uint8_t)'o')
#define RECORD_SM2_KEY ((uint8_t)'k')

/* A record named by a request: its owner, kind and identifier, and the
 * object ID they give. */
struct record_ref {
  const record_owner *owner;
  const request_id *id;
  uint8_t kind;
  uint8_t object_id[RECORD_ID_SIZE];
};

/* What a record's header says of it. */
struct record_info {
  uint32_t type;
  uint32_t perm;
  uint32_t content_size;
};

void record_ref_make(const record_owner &owner, uint8_t kind, const request_id &id, record_ref *out);

/* The owner of the request id (check_owner) in *owner, and in *ref its
 * record of kind under the request's identifier (pointing to *owner and
 * id, which must outlive it). */
TEE_Result find_request_record(const request_id &id, uint8_t kind, record_owner *owner, record_ref *ref);

/* Writes the record with content[0..size): a new one (an existing record is
 * TEE_ERROR_ACCESS_CONFLICT and stays as it was), or with replace, in place
 * of any existing one in one step. The header and content are assembled in
 * one heap block, wiped before it is released. */
TEE_Result record_write(const record_ref &ref, uint32_t type, uint32_t perm, const uint8_t *content, uint32_t size,
                        bool replace);

/* Opens the record for reading (and flags, such as
 * TEE_DATA_FLAG_ACCESS_WRITE_META to delete it) and checks its header:
 * on TEE_SUCCESS *object is open at the content and *info filled; the
 * caller closes it. */
TEE_Result record_open(const record_ref &ref, uint32_t flags, TEE_ObjectHandle *object, record_info *info);

/* find_request_record, then record_open for reading. */
TEE_Result open_request_record(const request_id &id, uint8_t kind, record_owner *owner, record_ref *ref,
                               TEE_ObjectHandle *object, record_info *info);

/* Reads exactly size bytes of content from an object record_open left at
 * the content; a short read is TEE_ERROR_CORRUPT_OBJECT. */
TEE_Result record_read_content(TEE_ObjectHandle object, uint8_t *buf, uint32_t size);

/* The name of the owner's record in the object object_id (len bytes): its
 * kind and, in *name, its identifier (auth_data the owner's). The object's
 * header must name it in full and its ID must be that name's;
 * TEE_ERROR_CORRUPT_OBJECT otherwise. */
TEE_Result record_name_at(const record_owner &owner, const uint8_t *object_id, size_t len, uint8_t *kind,
                          request_id *name);

/* Deletes the record: TEE_ERROR_ITEM_NOT_FOUND when there is none. */
TEE_Result record_delete(const record_ref &ref);

#endif /* STORAGE_RECORD_STORE_H */
