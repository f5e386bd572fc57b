#include "record_db.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>

#include "record_index.h"
#include "record_seal.h"
#include "storage_reserve.h"

struct record_db {
  sqlite3 *conn;
  sqlite3_stmt *insert;
  sqlite3_stmt *find;
  sqlite3_stmt *remove;
  sqlite3_stmt *usage;
  sqlite3_stmt *total_usage;
  sqlite3_stmt *index_digest;
  sqlite3_stmt *owner_names;
  sqlite3_stmt *owner_rows_scanned;
  uint8_t index_key[RECORD_MARK_SIZE];  // record_index.h
  // Owners whose rows were found to add up to their index digest since the
  // database was opened. This connection's own changes keep them adding
  // up, so each owner's rows are read for a miss once, not at every miss.
  std::set<std::string> owners_checked;
  storage_reserve reserve;
  // The record the last removal took away: its insertion right after (the
  // second half of an update) may use the reserve too.
  std::string last_removed;
};

namespace {

constexpr const char *kSettings =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    // Records reach the database file soon (a checkpoint every 64 pages),
    // and the WAL file keeps its blocks between checkpoints: on a full file
    // system a deletion then rewrites blocks the WAL already holds instead
    // of appending to a WAL that holds every record.
    "PRAGMA wal_autocheckpoint=64;";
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
constexpr const char *kInsert =
    "INSERT INTO records (owner, kind, ident, type, perm, nonce, sealed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char *kFind = "SELECT type, perm, nonce, sealed FROM records WHERE owner = ?1 AND kind = ?2 AND ident = ?3";
constexpr const char *kRemove = "DELETE FROM records WHERE owner = ?1 AND kind = ?2 AND ident = ?3";
constexpr const char *kUsage =
    "SELECT count(*), coalesce(sum(length(sealed)), 0) FROM records WHERE owner = ?1";
constexpr const char *kTotalUsage = "SELECT records, sealed_bytes FROM totals";
constexpr const char *kIndexDigest = "SELECT digest FROM owner_index WHERE owner = ?1";
constexpr const char *kOwnerNames = "SELECT kind, ident FROM records WHERE owner = ?1";
// The same rows found by reading every row ("+owner" keeps the key's order
// out of it).
constexpr const char *kOwnerRowsScanned = "SELECT kind, ident FROM records WHERE +owner = ?1";

TEE_Result failure(sqlite3 *conn, int rc, const char *what) {
  EMSG("database %s failed: %s", what, conn != nullptr ? sqlite3_errmsg(conn) : sqlite3_errstr(rc));
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return TEE_ERROR_CORRUPT_OBJECT;
    case SQLITE_FULL:
      return TEE_ERROR_STORAGE_NO_SPACE;
    default:
      return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  }
}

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

// Makes a statement ready for its next use.
void reset(sqlite3_stmt *stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

// How far a statement may draw on the reserve: the chunks it must leave.
// A removal takes room only until the WAL is truncated after it, so it may
// use every chunk; an insertion keeps its room, and must leave enough for
// removals to go on.
constexpr uint32_t kRemovalFloor = 0;
constexpr uint32_t kUpdateFloor = 2;
constexpr uint32_t kNoReserve = STORAGE_RESERVE_CHUNKS;
static_assert(kUpdateFloor < STORAGE_RESERVE_CHUNKS);

// Steps a statement that returns no row, then resets it. A disk found full
// gives back a chunk of the reserve, down to floor chunks, and the statement
// runs again (SQLite has rolled the failed one back); after that the WAL is
// checkpointed and truncated, so that the room its growth took returns, and
// the reserve is filled up again as far as the file system allows.
int run_once(record_db *db, sqlite3_stmt *stmt, uint32_t floor) {
  int rc = sqlite3_step(stmt);
  bool used_reserve = false;
  while ((rc & 0xff) == SQLITE_FULL && db->reserve.chunks > floor && storage_reserve_release(&db->reserve)) {
    IMSG("the disk is full: %u chunks of the storage reserve left", db->reserve.chunks);
    used_reserve = true;
    sqlite3_reset(stmt);
    rc = sqlite3_step(stmt);
  }
  reset(stmt);
  if (used_reserve) {
    sqlite3_wal_checkpoint_v2(db->conn, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    storage_reserve_refill(&db->reserve);
  }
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
    res = failure(db->conn, rc, "usage");
  }
  reset(s);
  return res;
}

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
  bool ok = query_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'records'",
                      &has_records) &&
            query_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'store_check'",
                      &has_check);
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
  if (!ok) return failure(conn, sqlite3_errcode(conn), "check");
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

// Judges the database and makes its schema and check record, in one
// transaction.
TEE_Result prepare_store(sqlite3 *conn, const uint8_t check[RECORD_DERIVED_SIZE], bool new_key) {
  int rc = sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failure(conn, rc, "open");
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
    if (rc != SQLITE_OK) res = failure(conn, rc, "open");
  }
  if (res != TEE_SUCCESS) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
  return res;
}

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
  reset(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure(db->conn, rc, "index");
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
  reset(names);
  return rc == SQLITE_DONE ? TEE_SUCCESS : failure(db->conn, rc, "index");
}

// What a lookup that found no row for key answers: TEE_ERROR_ITEM_NOT_FOUND
// when the owner's rows add up to its index digest, as they do in an
// undamaged store (looked at once per owner since the opening). Otherwise the owner's rows are read again by a scan of
// the whole table, which does not rely on the order of keys that damage may
// have broken, and the answer is TEE_ERROR_CORRUPT_OBJECT when the name was
// stored: the scan finds it (the lookup could not reach it), or the
// difference is exactly its mark (its row is gone, or moved to another
// owner) or its mark and a row's (its row was renamed). A difference that
// the name does not explain is damage to another record of the owner.
TEE_Result judge_miss(record_db *db, const record_key &key) {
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
  if (!record_mark(db->index_key, key.kind, key.owner, key.ident, key.ident_len, wanted.data())) return TEE_ERROR_GENERIC;
  bool stored = same_mark(diff, wanted);
  for (const record_mark_bytes &mark : marks) {
    record_mark_bytes renamed = wanted;
    for (size_t i = 0; i < RECORD_MARK_SIZE; ++i) renamed[i] ^= mark[i];
    stored = stored || same_mark(mark, wanted) || same_mark(diff, renamed);
  }
  EMSG("the owner's records do not add up to its index: %s", stored ? "this one was stored" : "another is damaged");
  return stored ? TEE_ERROR_CORRUPT_OBJECT : TEE_ERROR_ITEM_NOT_FOUND;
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
    const TEE_Result res = failure(db->conn, rc, "open");
    record_db_close(db);
    return res;
  }
  const TEE_Result judged = prepare_store(db->conn, check, new_key);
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
    const TEE_Result res = failure(db->conn, rc, "open");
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
  const bool bound = bind_key(s, key) && sqlite3_bind_int64(s, 4, row.type) == SQLITE_OK &&
                     sqlite3_bind_int64(s, 5, row.perm) == SQLITE_OK &&
                     sqlite3_bind_blob(s, 6, row.nonce, sizeof row.nonce, SQLITE_STATIC) == SQLITE_OK &&
                     sqlite3_bind_blob(s, 7, row.sealed.data(), static_cast<int>(row.sealed.size()),
                                       SQLITE_STATIC) == SQLITE_OK;
  if (!bound) {
    reset(s);
    return failure(db->conn, sqlite3_errcode(db->conn), "bind");
  }
  const std::string name = key_bytes(key);
  const bool completes_update = name == db->last_removed;
  db->last_removed.clear();
  const int rc = run_once(db, s, completes_update ? kUpdateFloor : kNoReserve);
  if (rc == SQLITE_DONE) return TEE_SUCCESS;
  if (rc == SQLITE_CONSTRAINT) return TEE_ERROR_ACCESS_CONFLICT;
  return failure(db->conn, rc, "insert");
}

TEE_Result record_db_find(record_db *db, const record_key &key, record_row *row) {
  sqlite3_stmt *s = db->find;
  if (!bind_key(s, key)) {
    reset(s);
    return failure(db->conn, sqlite3_errcode(db->conn), "bind");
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
    if (nonce == nullptr || nonce_len != static_cast<int>(RECORD_NONCE_SIZE) || sealed == nullptr || sealed_len <= static_cast<int>(RECORD_TAG_SIZE)) {
      EMSG("a record has the wrong shape");
      res = TEE_ERROR_CORRUPT_OBJECT;
    } else {
      row->type = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
      row->perm = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
      memcpy(row->nonce, nonce, sizeof row->nonce);
      row->sealed.assign(sealed, sealed + sealed_len);
    }
  } else if (rc != SQLITE_DONE) {
    res = failure(db->conn, rc, "read");
  }
  reset(s);
  return rc == SQLITE_DONE ? judge_miss(db, key) : res;
}

TEE_Result record_db_remove(record_db *db, const record_key &key) {
  sqlite3_stmt *s = db->remove;
  if (!bind_key(s, key)) {
    reset(s);
    return failure(db->conn, sqlite3_errcode(db->conn), "bind");
  }
  const int rc = run_once(db, s, kRemovalFloor);
  if (rc != SQLITE_DONE) return failure(db->conn, rc, "delete");
  if (sqlite3_changes(db->conn) == 0) return judge_miss(db, key);
  db->last_removed = key_bytes(key);
  return TEE_SUCCESS;
}

TEE_Result record_db_owner_usage(record_db *db, const uint8_t *owner, owner_usage *out) {
  sqlite3_stmt *s = db->usage;
  if (sqlite3_bind_blob(s, 1, owner, 32, SQLITE_STATIC) != SQLITE_OK) {
    reset(s);
    return failure(db->conn, sqlite3_errcode(db->conn), "bind");
  }
  return read_usage(db, s, out);
}

TEE_Result record_db_total_usage(record_db *db, owner_usage *out) { return read_usage(db, db->total_usage, out); }
