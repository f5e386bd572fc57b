#include "object_index.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <string.h>

#include <array>
#include <vector>

namespace {

using mark = std::array<uint8_t, 32>;

constexpr const char *kTable =
    "CREATE TABLE IF NOT EXISTS object_index (one INTEGER PRIMARY KEY CHECK (one = 1), digest BLOB NOT NULL)";
constexpr const char *kRead = "SELECT digest FROM object_index WHERE one = 1";
constexpr const char *kWrite = "INSERT OR REPLACE INTO object_index (one, digest) VALUES (1, ?1)";
// Every row, read in the table's order ("+id" keeps the key's order, which
// damage may have broken, out of it).
constexpr const char *kIds = "SELECT id FROM objects WHERE +id IS NOT NULL";

bool mark_of(const object_index &ix, const void *id, size_t len, mark *out) {
  uint8_t input[16 + TEE_OBJECT_ID_MAX_LEN];
  if (len > TEE_OBJECT_ID_MAX_LEN) return false;
  memcpy(input, ix.uuid, 16);
  if (len) memcpy(input + 16, id, len);
  unsigned n = 0;
  return HMAC(EVP_sha256(), ix.key, sizeof ix.key, input, 16 + len, out->data(), &n) != nullptr && n == out->size();
}

void xor_into(mark *a, const mark &b) {
  for (size_t i = 0; i < a->size(); ++i) (*a)[i] ^= b[i];
}

bool same(const mark &a, const mark &b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

// The digest, into *out (zeros when the table has no row): a SQLite result.
int read_digest(const object_index &ix, mark *out, bool *present) {
  out->fill(0);
  *present = false;
  sqlite3_stmt *s = nullptr;
  int rc = sqlite3_prepare_v2(ix.conn, kRead, -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  if (rc == SQLITE_ROW && sqlite3_column_bytes(s, 0) == static_cast<int>(out->size())) {
    memcpy(out->data(), sqlite3_column_blob(s, 0), out->size());
    *present = true;
  }
  sqlite3_finalize(s);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int write_digest(const object_index &ix, const mark &digest) {
  sqlite3_stmt *s = nullptr;
  int rc = sqlite3_prepare_v2(ix.conn, kWrite, -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_bind_blob(s, 1, digest.data(), digest.size(), SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(ix.conn);
  sqlite3_finalize(s);
  return rc;
}

// The marks of every row, and their XOR into *sum: a SQLite result. A row
// whose identifier has not an identifier's shape has no mark.
int row_marks(const object_index &ix, std::vector<mark> *marks, mark *sum) {
  marks->clear();
  sum->fill(0);
  sqlite3_stmt *s = nullptr;
  int rc = sqlite3_prepare_v2(ix.conn, kIds, -1, &s, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    rc = SQLITE_OK;
    const void *id = sqlite3_column_blob(s, 0);
    const int len = sqlite3_column_bytes(s, 0);
    mark m;
    if (sqlite3_column_type(s, 0) != SQLITE_BLOB || !mark_of(ix, id, static_cast<size_t>(len), &m)) continue;
    xor_into(sum, m);
    marks->push_back(m);
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Adds or takes away id's mark in the digest.
int toggle(object_index *ix, const std::string &id) {
  mark digest, m;
  bool present = false;
  int rc = read_digest(*ix, &digest, &present);
  if (rc != SQLITE_OK) return rc;
  if (!mark_of(*ix, id.data(), id.size(), &m)) return SQLITE_ERROR;
  xor_into(&digest, m);
  return write_digest(*ix, digest);
}

}  // namespace

int object_index_open(object_index *ix, sqlite3 *conn, const uint8_t device_key[SEALED_KEY_SIZE],
                      const uint8_t uuid[16]) {
  ix->conn = conn;
  memcpy(ix->uuid, uuid, 16);
  if (sealed_bytes_derive(device_key, "teesim.object.index.v1", ix->key) != TEE_SUCCESS) return SQLITE_ERROR;
  int rc = sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(conn, kTable, nullptr, nullptr, nullptr);
  mark digest;
  bool present = false;
  if (rc == SQLITE_OK) rc = read_digest(*ix, &digest, &present);
  std::vector<mark> marks;
  if (rc == SQLITE_OK && !present) rc = row_marks(*ix, &marks, &digest);
  if (rc == SQLITE_OK && !present) rc = write_digest(*ix, digest);
  if (rc == SQLITE_OK) rc = sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

namespace {

// Whether id has its mark in the digest though no row holds it: *stored,
// with a trace line when the rows do not add up to the digest. A SQLite
// result.
int stored_without_row(object_index *ix, const std::string &id, bool *stored) {
  *stored = false;
  if (ix->checked) return SQLITE_OK;
  mark diff, sum, wanted;
  bool present = false;
  std::vector<mark> marks;
  int rc = read_digest(*ix, &diff, &present);
  if (rc == SQLITE_OK) rc = row_marks(*ix, &marks, &sum);
  if (rc == SQLITE_OK && !mark_of(*ix, id.data(), id.size(), &wanted)) rc = SQLITE_ERROR;
  if (rc != SQLITE_OK) return rc;
  xor_into(&diff, sum);
  if (same(diff, mark{})) {
    ix->checked = true;
    return SQLITE_OK;
  }
  // Stored: its row is gone (the difference is its mark), or it was
  // renamed in the file (its mark and the new name's).
  *stored = same(diff, wanted);
  for (const mark &m : marks) {
    mark renamed = wanted;
    xor_into(&renamed, m);
    *stored = *stored || same(diff, renamed);
  }
  EMSG("the objects of the trusted storage do not add up to its index: %s",
       *stored ? "this one was stored" : "another is damaged");
  return SQLITE_OK;
}

}  // namespace

TEE_Result object_index_judge_miss(object_index *ix, const std::string &id) {
  bool stored = false;
  if (stored_without_row(ix, id, &stored) != SQLITE_OK) {
    EMSG("the index of the trusted storage cannot be read: %s", sqlite3_errmsg(ix->conn));
    return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  }
  return stored ? TEE_ERROR_CORRUPT_OBJECT : TEE_ERROR_ITEM_NOT_FOUND;
}

int object_index_add(object_index *ix, const std::string &id) {
  // A row the file lost still has its mark: its new row makes them agree.
  bool stored = false;
  const int rc = stored_without_row(ix, id, &stored);
  return rc != SQLITE_OK || stored ? rc : toggle(ix, id);
}

int object_index_remove(object_index *ix, const std::string &id) { return toggle(ix, id); }

void object_index_close(object_index *ix) { OPENSSL_cleanse(ix->key, sizeof ix->key); }
