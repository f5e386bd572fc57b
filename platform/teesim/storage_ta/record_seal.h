/*
 * record_seal.h - encryption at rest: AES-256-GCM under the device key, a
 * random 12-byte nonce per record, and the record's name bound as
 * associated data (kind, owner, identifier, type and permission words), so
 * sealed bytes moved to another row, owner or identifier fail to open.
 */
#ifndef RECORD_SEAL_H
#define RECORD_SEAL_H

#include <stddef.h>
#include <stdint.h>
#include "tee_ta_api.h"

#include "device_key.h"
#include "record_db.h"
#include "sealed_bytes.h"

#define RECORD_TAG_SIZE SEALED_TAG_SIZE

/* Seals the len bytes at plain for the record named by key, with row->type
 * and row->perm as set by the caller: fills row->nonce (fresh random) and
 * row->sealed (len + 16 bytes). TEE_ERROR_GENERIC if OpenSSL fails. */
TEE_Result record_seal(const uint8_t device_key[DEVICE_KEY_SIZE], const record_key &key, const uint8_t *plain,
                       size_t len, record_row *row);

/* Opens row for the record named by key into plain, which has room for
 * row.sealed.size() - 16 bytes (the caller checked row.sealed holds at
 * more than a tag). TEE_ERROR_CORRUPT_OBJECT when authentication fails; plain
 * is then zeroed. */
TEE_Result record_unseal(const uint8_t device_key[DEVICE_KEY_SIZE], const record_key &key, const record_row &row,
                         uint8_t *plain);

/* A key for another purpose than sealing, derived from the device key:
 * HMAC-SHA256 under it of label (the database's check record, the index
 * key). TEE_ERROR_GENERIC if OpenSSL fails. */
#define RECORD_DERIVED_SIZE SEALED_DERIVED_SIZE
TEE_Result record_derive(const uint8_t device_key[DEVICE_KEY_SIZE], const char *label,
                         uint8_t out[RECORD_DERIVED_SIZE]);

/* Length of the content sealed in row. */
inline size_t record_plain_size(const record_row &row) { return row.sealed.size() - RECORD_TAG_SIZE; }

#endif /* RECORD_SEAL_H */
