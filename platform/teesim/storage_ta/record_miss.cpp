// What a lookup that finds nothing answers: a name never stored, or one
// whose row the owner's index (record_index.h) shows was damaged.
#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <vector>

#include "record_db_parts.h"

namespace {

using record_mark_bytes = std::array<uint8_t, RECORD_MARK_SIZE>;

bool same_mark(const record_mark_bytes &a, const record_mark_bytes &b) {
  return CRYPTO_memcmp(a.data(), b.data(), RECORD_MARK_SIZE) == 0;
}

// The owner's index digest XOR the marks of the rows that names (a query
// of kind and ident, bound to the owner) yields, into *diff, with those
// marks into *marks. A row whose name has not a name's shape counts as no
// mark.
TEE_Result owner_difference(record_db *db, sqlite3_stmt *names, const uint8_t *owner, record_mark_bytes *diff,
                            std::vector<record_mark_bytes> *marks) {
  diff->fill(0);
  marks->clear();
  sqlite3_stmt *s = db->index_digest;
  int rc = sqlite3_bind_blob(s, 1, owner, 32, SQLITE_STATIC) == SQLITE_OK ? sqlite3_step(s) : SQLITE_ERROR;
  if (rc == SQLITE_ROW && sqlite3_column_bytes(s, 0) == static_cast<int>(RECORD_MARK_SIZE))
    memcpy(diff->data(), sqlite3_column_blob(s, 0), RECORD_MARK_SIZE);
  record_db_reset(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return record_db_failure(db->conn, rc, "index");
  rc = sqlite3_bind_blob(names, 1, owner, 32, SQLITE_STATIC) == SQLITE_OK ? sqlite3_step(names) : SQLITE_ERROR;
  for (; rc == SQLITE_ROW; rc = sqlite3_step(names)) {
    const int kind = sqlite3_column_int(names, 0);
    const void *ident = sqlite3_column_blob(names, 1);
    const int ident_len = sqlite3_column_bytes(names, 1);
    record_mark_bytes mark{};
    if (kind < 0 || kind > 255 || ident == nullptr ||
        !record_mark(db->index_key, static_cast<uint8_t>(kind), owner, ident, static_cast<size_t>(ident_len),
                     mark.data()))
      continue;
    for (size_t i = 0; i < RECORD_MARK_SIZE; ++i) (*diff)[i] ^= mark[i];
    marks->push_back(mark);
  }
  record_db_reset(names);
  return rc == SQLITE_DONE ? TEE_SUCCESS : record_db_failure(db->conn, rc, "index");
}

}  // namespace

// TEE_ERROR_ITEM_NOT_FOUND when the owner's rows add up to its index digest,
// as they do in an undamaged store (looked at once per owner since the
// opening). Otherwise the owner's rows are read again by a scan of the whole
// table, which does not rely on the order of keys that damage may have
// broken, and the answer is TEE_ERROR_CORRUPT_OBJECT when the name was
// stored: the scan finds it (the lookup could not reach it), or the
// difference is exactly its mark (its row is gone, or moved to another
// owner) or its mark and a row's (its row was renamed). A difference that
// the name does not explain is damage to another record of the owner.
TEE_Result record_db_judge_miss(record_db *db, const record_key &key) {
  const std::string owner(reinterpret_cast<const char *>(key.owner), 32);
  if (db->owners_checked.count(owner) != 0) return TEE_ERROR_ITEM_NOT_FOUND;
  record_mark_bytes diff;
  std::vector<record_mark_bytes> marks;
  TEE_Result res = owner_difference(db, db->owner_names, key.owner, &diff, &marks);
  if (res != TEE_SUCCESS) return res;
  if (same_mark(diff, record_mark_bytes{})) {
    db->owners_checked.insert(owner);
    return TEE_ERROR_ITEM_NOT_FOUND;
  }
  res = owner_difference(db, db->owner_rows_scanned, key.owner, &diff, &marks);
  if (res != TEE_SUCCESS) return res;
  record_mark_bytes wanted;
  if (!record_mark(db->index_key, key.kind, key.owner, key.ident, key.ident_len, wanted.data()))
    return TEE_ERROR_GENERIC;
  bool stored = same_mark(diff, wanted);
  for (const record_mark_bytes &mark : marks) {
    record_mark_bytes renamed = wanted;
    for (size_t i = 0; i < RECORD_MARK_SIZE; ++i) renamed[i] ^= mark[i];
    stored = stored || same_mark(mark, wanted) || same_mark(diff, renamed);
  }
  EMSG("the owner's records do not add up to its index: %s", stored ? "this one was stored" : "another is damaged");
  return stored ? TEE_ERROR_CORRUPT_OBJECT : TEE_ERROR_ITEM_NOT_FOUND;
}
