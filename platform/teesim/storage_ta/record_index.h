/*
 * record_index.h - per owner, a digest of its records' names, so that a
 * lookup that finds nothing can tell a name that was never stored from one
 * whose row was damaged in the file.
 *
 * Each record's name (kind, owner, identifier) has a mark: HMAC-SHA256
 * under the index key, derived from the device key. The table owner_index
 * holds, for each owner, the XOR of the marks of its records; the
 * database's triggers keep it within each statement that adds or removes a
 * record, through the SQL functions registered here. Whoever lacks the
 * device key cannot make a mark, so a row whose name changed in the file
 * (damage, or an edit) no longer adds up to the owner's digest.
 */
#ifndef RECORD_INDEX_H
#define RECORD_INDEX_H

#include <sqlite3.h>
#include <stddef.h>
#include <stdint.h>

#define RECORD_MARK_SIZE 32u

/* The mark of one record's name under key (RECORD_MARK_SIZE bytes); false
 * if OpenSSL fails. */
bool record_mark(const uint8_t key[RECORD_MARK_SIZE], uint8_t kind, const uint8_t owner[32], const void *ident,
                 size_t ident_len, uint8_t out[RECORD_MARK_SIZE]);

/* Registers on conn, with key (which must outlive conn), the functions the
 * schema's triggers and queries call:
 *   record_mark_xor(digest, owner, kind, ident): digest XOR the name's mark
 *   record_marks(owner, kind, ident): the XOR of the rows' marks, as an
 *     aggregate (32 zero bytes over no rows). */
bool record_index_register(sqlite3 *conn, const uint8_t *key);

#endif /* RECORD_INDEX_H */
