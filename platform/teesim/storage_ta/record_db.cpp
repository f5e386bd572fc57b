#include "record_db.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record_db_parts.h"
#include "record_index.h"
#include "record_seal.h"
#include "store_schema.h"
#include "sqlite_steps.h"
#include "storage_reserve.h"

namespace {

constexpr const char *kSettings =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    // Records reach the database file soon (a checkpoint every 64 pages),
    // and the WAL file keeps its blocks between checkpoints: on a full file
    // system a deletion then rewrites blocks the WAL already holds instead
    // of appending to a WAL that holds every record.
    "PRAGMA wal_autocheckpoint=64;";
constexpr const char *kInsert =
    "INSERT INTO records (owner, kind, ident, type, perm, nonce, sealed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char *kFind =
    "SELECT type, perm, nonce, sealed FROM records WHERE owner = ?1 AND kind = ?2 AND ident = ?3";
constexpr const char *kRemove = "DELETE FROM records WHERE owner = ?1 AND kind = ?2 AND ident = ?3";
constexpr const char *kUsage = "SELECT count(*), coalesce(sum(length(sealed)), 0) FROM records WHERE owner = ?1";
constexpr const char *kTotalUsage = "SELECT records, sealed_bytes FROM totals";
constexpr const char *kIndexDigest = "SELECT digest FROM owner_index WHERE owner = ?1";
constexpr const char *kOwnerNames = "SELECT kind, ident FROM records WHERE owner = ?1";
// The same rows found by reading every row ("+owner" keeps the key's order
// out of it).
constexpr const char *kOwnerRowsScanned = "SELECT kind, ident FROM records WHERE +owner = ?1";

// Binds the three key columns to ?1..?3 of stmt.
bool bind_key(sqlite3_stmt *stmt, const record_key &key) {
  return sqlite3_bind_blob(stmt, 1, key.owner, 32, SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_bind_int(stmt, 2, key.kind) == SQLITE_OK &&
         sqlite3_bind_blob(stmt, 3, key.ident, static_cast<int>(key.ident_len), SQLITE_STATIC) == SQLITE_OK;
}

// The key's bytes, to compare one record's name with another's.
std::string key_bytes(const record_key &key) {
  std::string k(reinterpret_cast<const char *>(key.owner), 32);
  k.push_back(static_cast<char>(key.kind));
  k.append(key.ident, key.ident_len);
  return k;
}

// How far a statement may draw on the reserve (storage_reserve.h).
constexpr uint32_t kRemovalFloor = STORAGE_RESERVE_FLOOR_REMOVAL;
constexpr uint32_t kUpdateFloor = STORAGE_RESERVE_FLOOR_UPDATE;
constexpr uint32_t kNoReserve = STORAGE_RESERVE_FLOOR_NONE;
static_assert(kUpdateFloor < STORAGE_RESERVE_CHUNKS);

// Steps a statement that returns no row, drawing on the reserve down to
// floor chunks when the disk is full (SQLite has rolled the failed step
// back), then resets it.
int run_once(record_db *db, sqlite3_stmt *stmt, uint32_t floor) {
  const int rc = sqlite_with_reserve(db->conn, &db->reserve, floor, [stmt] {
    const int step = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return step;
  });
  record_db_reset(stmt);
  return rc;
}

// Steps a statement that answers one row of a record count and the sealed
// bytes of those records, into *out; then resets it.
TEE_Result read_usage(record_db *db, sqlite3_stmt *s, owner_usage *out) {
  const int rc = sqlite3_step(s);
  TEE_Result res = TEE_SUCCESS;
  if (rc == SQLITE_ROW) {
    out->records = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
    // Every sealed record carries a tag after its content.
    const uint64_t sealed = static_cast<uint64_t>(sqlite3_column_int64(s, 1));
    const uint64_t tags = out->records * RECORD_TAG_SIZE;
    out->content_bytes = sealed > tags ? sealed - tags : 0;
  } else if (rc == SQLITE_DONE) {
    EMSG("the store's totals are missing");
    res = TEE_ERROR_CORRUPT_OBJECT;
  } else {
    res = record_db_failure(db->conn, rc, "usage");
  }
  record_db_reset(s);
  return res;
}

// SQLite creates the database with the process umask; making the file first
// with 0600 fixes its mode, and SQLite gives the WAL and shared-memory files
// the database file's mode.
bool precreate_private(const std::string &path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    EMSG("cannot create the database file %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  const bool ok = fchmod(fd, 0600) == 0;
  if (!ok) EMSG("cannot make the database file %s private: %s", path.c_str(), strerror(errno));
  close(fd);
  return ok;
}

}  // namespace

TEE_Result record_db_failure(sqlite3 *conn, int rc, const char *what) { return sqlite_failure(conn, rc, what); }

// Makes a statement ready for its next use.
void record_db_reset(sqlite3_stmt *stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

TEE_Result record_db_open(const std::string &path, const uint8_t device_key[32], bool new_key, record_db **out) {
  *out = nullptr;
  if (!precreate_private(path)) return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  record_db *db = new record_db{};
  uint8_t check[RECORD_DERIVED_SIZE];
  static_assert(RECORD_DERIVED_SIZE == RECORD_MARK_SIZE);
  if (record_derive(device_key, "vorlu.storage.check.v1", check) != TEE_SUCCESS ||
      record_derive(device_key, "vorlu.storage.index.v1", db->index_key) != TEE_SUCCESS) {
    record_db_close(db);
    return TEE_ERROR_GENERIC;
  }
  if (!storage_reserve_open(path + "-reserve", &db->reserve)) {
    record_db_close(db);
    return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  }
  int rc = sqlite3_open_v2(path.c_str(), &db->conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  // Another process on the same directory (a TA instance of a daemon that
  // is going away) may hold the lock for a moment.
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db->conn, 5000);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db->conn, kSettings, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && !record_index_register(db->conn, db->index_key)) rc = sqlite3_errcode(db->conn);
  if (rc != SQLITE_OK) {
    const TEE_Result res = record_db_failure(db->conn, rc, "open");
    record_db_close(db);
    return res;
  }
  const TEE_Result judged = store_schema_prepare(db->conn, check, new_key);
  if (judged != TEE_SUCCESS) {
    record_db_close(db);
    return judged;
  }
  rc = sqlite3_prepare_v2(db->conn, kInsert, -1, &db->insert, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db->conn, kFind, -1, &db->find, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db->conn, kRemove, -1, &db->remove, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db->conn, kUsage, -1, &db->usage, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db->conn, kTotalUsage, -1, &db->total_usage, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db->conn, kIndexDigest, -1, &db->index_digest, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db->conn, kOwnerNames, -1, &db->owner_names, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db->conn, kOwnerRowsScanned, -1, &db->owner_rows_scanned, nullptr);
  if (rc != SQLITE_OK) {
    const TEE_Result res = record_db_failure(db->conn, rc, "open");
    record_db_close(db);
    return res;
  }
  *out = db;
  return TEE_SUCCESS;
}

void record_db_close(record_db *db) {
  if (db == nullptr) return;
  sqlite3_finalize(db->insert);
  sqlite3_finalize(db->find);
  sqlite3_finalize(db->remove);
  sqlite3_finalize(db->usage);
  sqlite3_finalize(db->total_usage);
  sqlite3_finalize(db->index_digest);
  sqlite3_finalize(db->owner_names);
  sqlite3_finalize(db->owner_rows_scanned);
  sqlite3_close(db->conn);
  storage_reserve_close(&db->reserve);
  OPENSSL_cleanse(db->index_key, sizeof db->index_key);
  delete db;
}

TEE_Result record_db_insert(record_db *db, const record_key &key, const record_row &row) {
  sqlite3_stmt *s = db->insert;
  const bool bound =
      bind_key(s, key) && sqlite3_bind_int64(s, 4, row.type) == SQLITE_OK &&
      sqlite3_bind_int64(s, 5, row.perm) == SQLITE_OK &&
      sqlite3_bind_blob(s, 6, row.nonce, sizeof row.nonce, SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_bind_blob(s, 7, row.sealed.data(), static_cast<int>(row.sealed.size()), SQLITE_STATIC) == SQLITE_OK;
  if (!bound) {
    record_db_reset(s);
    return record_db_failure(db->conn, sqlite3_errcode(db->conn), "bind");
  }
  const std::string name = key_bytes(key);
  const bool completes_update = name == db->last_removed;
  db->last_removed.clear();
  const int rc = run_once(db, s, completes_update ? kUpdateFloor : kNoReserve);
  if (rc == SQLITE_DONE) return TEE_SUCCESS;
  if (rc == SQLITE_CONSTRAINT) return TEE_ERROR_ACCESS_CONFLICT;
  return record_db_failure(db->conn, rc, "insert");
}

TEE_Result record_db_find(record_db *db, const record_key &key, record_row *row) {
  sqlite3_stmt *s = db->find;
  if (!bind_key(s, key)) {
    record_db_reset(s);
    return record_db_failure(db->conn, sqlite3_errcode(db->conn), "bind");
  }
  const int rc = sqlite3_step(s);
  TEE_Result res = TEE_SUCCESS;
  if (rc == SQLITE_ROW) {
    // Pointer first, then length: the order SQLite documents as safe when
    // a damaged row holds another type than BLOB.
    const void *nonce = sqlite3_column_blob(s, 2);
    const int nonce_len = sqlite3_column_bytes(s, 2);
    const uint8_t *sealed = static_cast<const uint8_t *>(sqlite3_column_blob(s, 3));
    const int sealed_len = sqlite3_column_bytes(s, 3);
    if (nonce == nullptr || nonce_len != static_cast<int>(RECORD_NONCE_SIZE) || sealed == nullptr ||
        sealed_len <= static_cast<int>(RECORD_TAG_SIZE)) {
      EMSG("a record has the wrong shape");
      res = TEE_ERROR_CORRUPT_OBJECT;
    } else {
      row->type = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
      row->perm = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
      memcpy(row->nonce, nonce, sizeof row->nonce);
      row->sealed.assign(sealed, sealed + sealed_len);
    }
  } else if (rc != SQLITE_DONE) {
    res = record_db_failure(db->conn, rc, "read");
  }
  record_db_reset(s);
  return rc == SQLITE_DONE ? record_db_judge_miss(db, key) : res;
}

TEE_Result record_db_remove(record_db *db, const record_key &key) {
  sqlite3_stmt *s = db->remove;
  if (!bind_key(s, key)) {
    record_db_reset(s);
    return record_db_failure(db->conn, sqlite3_errcode(db->conn), "bind");
  }
  const int rc = run_once(db, s, kRemovalFloor);
  if (rc != SQLITE_DONE) return record_db_failure(db->conn, rc, "delete");
  if (sqlite3_changes(db->conn) == 0) return record_db_judge_miss(db, key);
  db->last_removed = key_bytes(key);
  return TEE_SUCCESS;
}

TEE_Result record_db_owner_usage(record_db *db, const uint8_t *owner, owner_usage *out) {
  sqlite3_stmt *s = db->usage;
  if (sqlite3_bind_blob(s, 1, owner, 32, SQLITE_STATIC) != SQLITE_OK) {
    record_db_reset(s);
    return record_db_failure(db->conn, sqlite3_errcode(db->conn), "bind");
  }
  return read_usage(db, s, out);
}

TEE_Result record_db_total_usage(record_db *db, owner_usage *out) { return read_usage(db, db->total_usage, out); }
