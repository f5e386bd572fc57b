#include "store_schema.h"

#include <openssl/crypto.h>

#include "record_db_parts.h"

namespace {

// Run inside the transaction that judged the database (judge_store).
constexpr const char *kSchema =
    "CREATE TABLE IF NOT EXISTS store_check (id INTEGER PRIMARY KEY CHECK (id = 1), tag BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS records ("
    " owner BLOB NOT NULL, kind INTEGER NOT NULL, ident BLOB NOT NULL,"
    " type INTEGER NOT NULL, perm INTEGER NOT NULL,"
    " nonce BLOB NOT NULL, sealed BLOB NOT NULL,"
    " PRIMARY KEY (owner, kind, ident)) WITHOUT ROWID;"
    // What the whole store holds, in one row that the triggers keep up to
    // date within each statement that adds or removes a record (records are
    // never updated in place). A store made before the row existed is
    // counted once, here.
    "CREATE TABLE IF NOT EXISTS totals ("
    " id INTEGER PRIMARY KEY CHECK (id = 1), records INTEGER NOT NULL, sealed_bytes INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO totals SELECT 1, count(*), coalesce(sum(length(sealed)), 0) FROM records"
    " WHERE NOT EXISTS (SELECT 1 FROM totals);"
    "CREATE TRIGGER IF NOT EXISTS totals_insert AFTER INSERT ON records BEGIN"
    " UPDATE totals SET records = records + 1, sealed_bytes = sealed_bytes + length(new.sealed); END;"
    "CREATE TRIGGER IF NOT EXISTS totals_delete AFTER DELETE ON records BEGIN"
    " UPDATE totals SET records = records - 1, sealed_bytes = sealed_bytes - length(old.sealed); END;"
    // Each owner's index digest (record_index.h), made for a store from
    // before it at its first opening since.
    "CREATE TABLE IF NOT EXISTS owner_index (owner BLOB PRIMARY KEY, digest BLOB NOT NULL) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO owner_index SELECT owner, record_marks(owner, kind, ident) FROM records"
    " WHERE NOT EXISTS (SELECT 1 FROM owner_index) GROUP BY owner;"
    "CREATE TRIGGER IF NOT EXISTS index_insert AFTER INSERT ON records BEGIN"
    " INSERT OR IGNORE INTO owner_index (owner, digest) VALUES (new.owner, zeroblob(32));"
    " UPDATE owner_index SET digest = record_mark_xor(digest, new.owner, new.kind, new.ident)"
    " WHERE owner = new.owner; END;"
    "CREATE TRIGGER IF NOT EXISTS index_delete AFTER DELETE ON records BEGIN"
    " UPDATE owner_index SET digest = record_mark_xor(digest, old.owner, old.kind, old.ident)"
    " WHERE owner = old.owner; END;";
constexpr const char *kWriteCheck = "INSERT OR REPLACE INTO store_check (id, tag) VALUES (1, ?1)";

// The one integer a query answers, as *out; false when it fails.
bool query_int(sqlite3 *conn, const char *sql, int64_t *out) {
  sqlite3_stmt *s = nullptr;
  bool ok = sqlite3_prepare_v2(conn, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW;
  if (ok) *out = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return ok;
}

// What record_db.h says of record_db_open, before the schema is made: an
// answer of CORRUPT_OBJECT with a trace line, or TEE_SUCCESS with
// *write_check telling whether the check record is to be made. Runs inside
// the opening's transaction, so nothing changes the database meanwhile.
TEE_Result judge_store(sqlite3 *conn, const uint8_t check[RECORD_DERIVED_SIZE], bool new_key, bool *write_check) {
  enum class check_record { none, this_keys, another };
  check_record found = check_record::none;
  int64_t has_records = 0, has_check = 0, holds = 0;
  bool ok =
      query_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'records'", &has_records) &&
      query_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'store_check'", &has_check);
  if (ok && has_records) ok = query_int(conn, "SELECT EXISTS (SELECT 1 FROM records)", &holds);
  if (ok && has_check) {
    sqlite3_stmt *s = nullptr;
    const int rc = sqlite3_prepare_v2(conn, "SELECT tag FROM store_check WHERE id = 1", -1, &s, nullptr) == SQLITE_OK
                       ? sqlite3_step(s)
                       : SQLITE_ERROR;
    ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    if (rc == SQLITE_ROW) {
      const void *tag = sqlite3_column_blob(s, 0);
      const bool same = tag != nullptr && sqlite3_column_bytes(s, 0) == static_cast<int>(RECORD_DERIVED_SIZE) &&
                        CRYPTO_memcmp(tag, check, RECORD_DERIVED_SIZE) == 0;
      found = same ? check_record::this_keys : check_record::another;
    }
    sqlite3_finalize(s);
  }
  if (!ok) return record_db_failure(conn, sqlite3_errcode(conn), "check");
  const char *why = nullptr;
  if (found != check_record::none && !has_records) {
    why = "it has lost its records table";
  } else if (found == check_record::another && (holds || !new_key)) {
    why = "its check record is not the device key's: the key or the database was replaced";
  } else if (found == check_record::none && holds && new_key) {
    why = "it holds records but the device key is missing";
  } else if (found == check_record::none && !has_records && !new_key) {
    why = "it is empty but the device key is older: the database was emptied, removed or replaced";
  }
  *write_check = found != check_record::this_keys;
  if (why == nullptr) return TEE_SUCCESS;
  EMSG("the database cannot be this device key's store: %s", why);
  return TEE_ERROR_CORRUPT_OBJECT;
}

}  // namespace

TEE_Result store_schema_prepare(sqlite3 *conn, const uint8_t check[RECORD_DERIVED_SIZE], bool new_key) {
  int rc = sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return record_db_failure(conn, rc, "open");
  bool write_check = false;
  TEE_Result res = judge_store(conn, check, new_key, &write_check);
  if (res == TEE_SUCCESS) {
    rc = sqlite3_exec(conn, kSchema, nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    if (rc == SQLITE_OK && write_check) {
      rc = sqlite3_prepare_v2(conn, kWriteCheck, -1, &s, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_bind_blob(s, 1, check, RECORD_DERIVED_SIZE, SQLITE_STATIC);
      if (rc == SQLITE_OK) rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(conn);
      sqlite3_finalize(s);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) res = record_db_failure(conn, rc, "open");
  }
  if (res != TEE_SUCCESS) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
  return res;
}
