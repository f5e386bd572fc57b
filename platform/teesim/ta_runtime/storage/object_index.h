/*
 * object_index.h - a digest of the identifiers in one TA's database, so
 * that a lookup that finds no row tells an identifier never stored from one
 * whose row was removed, or renamed, in the file.
 *
 * Each identifier has a mark: HMAC-SHA256, under a key derived from the
 * device key, of the TA's UUID and the identifier. The table object_index
 * holds the XOR of the marks of every object; each change of the store
 * updates it in the change's own transaction. Whoever lacks the device key
 * cannot make a mark, so rows removed or renamed in the file no longer add
 * up to the digest. (Putting back an older database whole, digest and all,
 * is a rollback, which it does not tell.)
 */
#ifndef OBJECT_INDEX_H
#define OBJECT_INDEX_H

#include <sqlite3.h>
#include <stdint.h>
#include "tee_ta_api.h"

#include <string>

#include "sealed_bytes.h"

struct object_index {
  sqlite3 *conn = nullptr;
  uint8_t key[SEALED_DERIVED_SIZE] = {};
  uint8_t uuid[16] = {};
  // The rows were found to add up to the digest since the opening: this
  // connection's changes, and those of other processes, keep them so.
  bool checked = false;
};

/* Sets up ix for the database conn of TA uuid whose device key is
 * device_key: derives the key, makes the table, and for a database that has
 * none yet the digest of the rows it holds. Returns a SQLite result. */
int object_index_open(object_index *ix, sqlite3 *conn, const uint8_t device_key[SEALED_KEY_SIZE],
                      const uint8_t uuid[16]);

/* Inside the transaction of a change: puts id's mark in the digest (an
 * object added; unless the digest holds it already, for a row the file
 * lost), or takes it out (an object whose row was removed). SQLite
 * results. */
int object_index_add(object_index *ix, const std::string &id);
int object_index_remove(object_index *ix, const std::string &id);

/* What a lookup of id that found no row answers: TEE_ERROR_ITEM_NOT_FOUND,
 * or TEE_ERROR_CORRUPT_OBJECT (with a trace line) when the digest shows id
 * was stored; TEE_ERROR_STORAGE_NOT_AVAILABLE when the database fails. */
TEE_Result object_index_judge_miss(object_index *ix, const std::string &id);

/* Forgets the key. */
void object_index_close(object_index *ix);

#endif /* OBJECT_INDEX_H */
