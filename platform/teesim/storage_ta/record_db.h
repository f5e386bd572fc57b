/*
 * record_db.h - the storage TA's SQLite database: sealed records keyed by
 * (owner, kind, identifier), with the store's totals, each owner's index
 * digest and the database's check record beside them (store_schema.h).
 *
 * The database runs in WAL mode with synchronous FULL, so a command that
 * answered success has its record on disk even if the process is killed
 * right after. Every statement is prepared once with bound parameters.
 * Results are TEE results: SQLite's corruption codes become
 * TEE_ERROR_CORRUPT_OBJECT, a full disk TEE_ERROR_STORAGE_NO_SPACE, any
 * other failure TEE_ERROR_STORAGE_NOT_AVAILABLE (each with a trace line that
 * names SQLite's reason, and the system's when a file operation failed).
 *
 * A full file system does not stop deletions: a reserve of real blocks
 * beside the database (storage_reserve.h) is given back chunk by chunk when
 * SQLite reports the disk full during a removal, and during the insertion
 * that follows the removal of the same record (an update: delete, then
 * store), which leaves the last chunks to removals. Other insertions never
 * use it.
 */
#ifndef RECORD_DB_H
#define RECORD_DB_H

#include <stdint.h>
#include "tee_ta_api.h"

#include <string>
#include <vector>

/* What a record is: object and key identifiers are separate name spaces. */
enum record_kind : uint8_t { RECORD_OBJECT = 1, RECORD_SM2_KEY = 2 };

/* Names one record; owner and ident point at the request's bytes. */
struct record_key {
  record_kind kind;
  const uint8_t *owner; /* 32 bytes: the caller fingerprint */
  const char *ident;    /* ident_len bytes */
  uint32_t ident_len;
};

#define RECORD_NONCE_SIZE 12u

/* One stored record: the object's type and permission words (0 for keys),
 * the sealing nonce and the sealed bytes (ciphertext then 16-byte tag). */
struct record_row {
  uint32_t type;
  uint32_t perm;
  uint8_t nonce[RECORD_NONCE_SIZE];
  std::vector<uint8_t> sealed;
};

struct record_db;

/* Opens or creates the database file at path (created mode 0600), sets WAL
 * and synchronous FULL, checks what it holds against device_key (new_key:
 * that key was drawn now, no file holds it yet), creates the tables and
 * prepares the statements.
 *
 * A database made with a device key holds a check record (an HMAC of a
 * label under a key derived from it) from its first start on, made in the
 * transaction that makes its tables, so that an emptied, replaced or
 * foreign database, or a device key that is not the database's, is told
 * from a new store. TEE_ERROR_CORRUPT_OBJECT, with a trace line saying why,
 * when the database cannot be this key's store:
 *   - it holds a check record of another key, and records or a key of its own;
 *   - it holds a check record but no records table;
 *   - it holds records but the device key is new (the key was lost);
 *   - it is empty (no tables) but the device key is not new: the database was
 *     emptied, removed or replaced.
 * A new store, a first start cut short before its key was written (a check
 * record, no key file, no records), and a store made before check records
 * were kept get the check record made. */
TEE_Result record_db_open(const std::string &path, const uint8_t device_key[32], bool new_key, record_db **out);

/* Closes the database (checkpointing the WAL); NULL does nothing. */
void record_db_close(record_db *db);

/* Adds a new record. TEE_ERROR_ACCESS_CONFLICT, with nothing changed, when
 * the key already names a record. */
TEE_Result record_db_insert(record_db *db, const record_key &key, const record_row &row);

/* Reads the record named by key into *row; TEE_ERROR_ITEM_NOT_FOUND when
 * there is none. A row whose columns have the wrong shape (a nonce that is
 * not 12 bytes, sealed bytes no longer than a tag) is TEE_ERROR_CORRUPT_OBJECT,
 * and so is a name that the owner's index (record_index.h) shows was stored
 * and whose row is gone or was renamed in the file. */
TEE_Result record_db_find(record_db *db, const record_key &key, record_row *row);

/* Removes the record named by key; TEE_ERROR_ITEM_NOT_FOUND when none, and
 * TEE_ERROR_CORRUPT_OBJECT as for record_db_find. */
TEE_Result record_db_remove(record_db *db, const record_key &key);

/* What one owner holds: its records (objects and keys) and the bytes of
 * their contents. */
struct owner_usage {
  uint64_t records;
  uint64_t content_bytes;
};
TEE_Result record_db_owner_usage(record_db *db, const uint8_t *owner, owner_usage *out);

/* What the whole store holds, every owner together: kept in a row of its
 * own that the database's triggers update with every insertion and removal,
 * so that it costs one read. */
TEE_Result record_db_total_usage(record_db *db, owner_usage *out);

#endif /* RECORD_DB_H */
