#include "object_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device_key.h"
#include "object_index.h"
#include "sealed_bytes.h"
#include "sqlite_steps.h"
#include "storage_dir.h"
#include "storage_reserve.h"
#include "wire.h"

namespace {

constexpr const char *kDirName = "trusted-storage";
constexpr const char *kSettings =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    // Changes reach the database file soon, and the WAL keeps its blocks
    // between checkpoints: on a full file system a removal rewrites blocks
    // the WAL already holds.
    "PRAGMA wal_autocheckpoint=64;"
    "CREATE TABLE IF NOT EXISTS objects ("
    " id BLOB PRIMARY KEY, nonce BLOB NOT NULL, sealed BLOB NOT NULL) WITHOUT ROWID;";
constexpr const char *kFind = "SELECT nonce, sealed FROM objects WHERE id = ?1";
constexpr const char *kInsert = "INSERT INTO objects (id, nonce, sealed) VALUES (?1, ?2, ?3)";
constexpr const char *kReplace = "INSERT OR REPLACE INTO objects (id, nonce, sealed) VALUES (?1, ?2, ?3)";
constexpr const char *kRemove = "DELETE FROM objects WHERE id = ?1";
constexpr const char *kList = "SELECT id, length(sealed) FROM objects ORDER BY id";

// Versioned label first, so a later format cannot be mistaken for this one.
constexpr char kLabel[16] = {'t', 'e', 'e', 's', 'i', 'm', '.', 'o', 'b', 'j', 'e', 'c', 't', '.', 'v', '1'};
constexpr size_t kMaxAad = sizeof kLabel + 16 + 1 + TEE_OBJECT_ID_MAX_LEN;

// A row's nonce and sealed bytes.
struct sealed_row {
  uint8_t nonce[SEALED_NONCE_SIZE];
  std::vector<uint8_t> sealed;
};

// Placeholder for an empty identifier: SQLite binds a NULL pointer as NULL.
const uint8_t kNoBytes[1] = {0};

}  // namespace

struct object_store {
  sqlite3 *conn = nullptr;
  sqlite3_stmt *find = nullptr;
  sqlite3_stmt *insert = nullptr;
  sqlite3_stmt *replace = nullptr;
  sqlite3_stmt *remove = nullptr;
  sqlite3_stmt *list = nullptr;
  uint8_t uuid[16] = {};
  char name[37] = {};  // the TA's UUID as text, for trace lines
  uint8_t key[DEVICE_KEY_SIZE] = {};
  storage_reserve reserve;
  object_index index;
};

namespace {

// label | TA UUID (16) | identifier length | identifier
size_t build_aad(const object_store &st, const std::string &id, uint8_t (&aad)[kMaxAad]) {
  size_t n = 0;
  memcpy(aad, kLabel, sizeof kLabel);
  n += sizeof kLabel;
  memcpy(aad + n, st.uuid, 16);
  n += 16;
  const size_t len = id.size() < TEE_OBJECT_ID_MAX_LEN ? id.size() : TEE_OBJECT_ID_MAX_LEN;
  aad[n++] = static_cast<uint8_t>(len);
  memcpy(aad + n, id.data(), len);
  return n + len;
}

bool bind_bytes(sqlite3_stmt *s, int col, const void *p, size_t len) {
  return sqlite3_bind_blob(s, col, len ? p : kNoBytes, static_cast<int>(len), SQLITE_STATIC) == SQLITE_OK;
}

// Finishes a statement: its result, with the statement reset for reuse.
int finish(sqlite3_stmt *s, int rc) {
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc;
}

// Reads the row of id: SQLITE_ROW with *row filled, SQLITE_DONE when none,
// SQLITE_CORRUPT for a row of the wrong shape, else SQLite's failure.
int find_row(object_store *st, const std::string &id, sealed_row *row) {
  sqlite3_stmt *s = st->find;
  if (!bind_bytes(s, 1, id.data(), id.size())) return finish(s, sqlite3_errcode(st->conn));
  const int rc = sqlite3_step(s);
  if (rc != SQLITE_ROW) return finish(s, rc);
  // Pointer first, then length: the order SQLite documents as safe when a
  // damaged row holds another type than BLOB.
  const void *nonce = sqlite3_column_blob(s, 0);
  const int nonce_len = sqlite3_column_bytes(s, 0);
  const uint8_t *sealed = static_cast<const uint8_t *>(sqlite3_column_blob(s, 1));
  const int sealed_len = sqlite3_column_bytes(s, 1);
  if (nonce == nullptr || nonce_len != static_cast<int>(SEALED_NONCE_SIZE) || sealed == nullptr ||
      sealed_len < static_cast<int>(SEALED_TAG_SIZE))
    return finish(s, SQLITE_CORRUPT);
  memcpy(row->nonce, nonce, SEALED_NONCE_SIZE);
  row->sealed.assign(sealed, sealed + sealed_len);
  return finish(s, SQLITE_ROW);
}

// Writes row as id's with statement s (insert or replace).
int put_row(object_store *st, sqlite3_stmt *s, const std::string &id, const sealed_row &row) {
  const bool bound = bind_bytes(s, 1, id.data(), id.size()) && bind_bytes(s, 2, row.nonce, SEALED_NONCE_SIZE) &&
                     bind_bytes(s, 3, row.sealed.data(), row.sealed.size());
  return finish(s, bound ? sqlite3_step(s) : sqlite3_errcode(st->conn));
}

int remove_row(object_store *st, const std::string &id) {
  sqlite3_stmt *s = st->remove;
  return finish(s, bind_bytes(s, 1, id.data(), id.size()) ? sqlite3_step(s) : sqlite3_errcode(st->conn));
}

TEE_Result seal_row(const object_store &st, const std::string &id, const uint8_t *data, size_t len, sealed_row *row) {
  uint8_t aad[kMaxAad];
  row->sealed.assign(len + SEALED_TAG_SIZE, 0);
  return sealed_bytes_seal(st.key, aad, build_aad(st, id, aad), len ? data : kNoBytes, len, row->nonce,
                           row->sealed.data());
}

TEE_Result open_row(const object_store &st, const std::string &id, const sealed_row &row, std::vector<uint8_t> *data) {
  uint8_t aad[kMaxAad];
  data->assign(row.sealed.size() - SEALED_TAG_SIZE, 0);
  uint8_t spare[1];
  const TEE_Result res = sealed_bytes_open(st.key, aad, build_aad(st, id, aad), row.nonce, row.sealed.data(),
                                           row.sealed.size(), data->empty() ? spare : data->data());
  if (res != TEE_SUCCESS) {
    EMSG("an object of TA %s fails authentication", st.name);
    data->clear();
  }
  return res;
}

// The result of a lookup of id that did not find a good row.
TEE_Result miss(object_store *st, const std::string &id, int rc) {
  if (rc == SQLITE_DONE) return object_index_judge_miss(&st->index, id);
  if (rc == SQLITE_CORRUPT) {
    EMSG("an object of TA %s has the wrong shape", st->name);
    return TEE_ERROR_CORRUPT_OBJECT;
  }
  return sqlite_failure(st->conn, rc, "read");
}

// Reads the object id and seals its data, altered by change when given,
// for the identifier to into *row.
TEE_Result reseal(object_store *st, const std::string &id, const std::string &to,
                  TEE_Result (*change)(std::vector<uint8_t> *data, void *arg), void *arg, sealed_row *row) {
  const int rc = find_row(st, id, row);
  if (rc != SQLITE_ROW) return miss(st, id, rc);
  std::vector<uint8_t> data;
  TEE_Result res = open_row(*st, id, *row, &data);
  if (res == TEE_SUCCESS && change != nullptr) res = change(&data, arg);
  if (res == TEE_SUCCESS && data.size() > OBJECT_STORE_MAX_DATA) res = TEE_ERROR_STORAGE_NO_SPACE;
  if (res == TEE_SUCCESS) res = seal_row(*st, to, data.data(), data.size(), row);
  OPENSSL_cleanse(data.data(), data.size());
  return res;
}

// Runs body in one IMMEDIATE transaction, committed when body leaves
// *outcome TEE_SUCCESS and returns SQLITE_OK, rolled back otherwise; a full
// disk draws on the reserve down to floor and runs it all again. The result
// is *outcome, or the database's failure.
TEE_Result in_transaction(object_store *st, uint32_t floor, const char *what,
                          const std::function<int(TEE_Result *outcome)> &body) {
  TEE_Result outcome = TEE_SUCCESS;
  const int rc = sqlite_with_reserve(st->conn, &st->reserve, floor, [&] {
    outcome = TEE_SUCCESS;
    int r = sqlite3_exec(st->conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (r != SQLITE_OK) return r;
    r = body(&outcome);
    if (r == SQLITE_OK && outcome == TEE_SUCCESS) r = sqlite3_exec(st->conn, "COMMIT", nullptr, nullptr, nullptr);
    // A failed COMMIT leaves the transaction open (SQLITE_BUSY) or rolled
    // back already (a full disk): either way nothing of it must remain.
    if (!sqlite3_get_autocommit(st->conn)) sqlite3_exec(st->conn, "ROLLBACK", nullptr, nullptr, nullptr);
    return r;
  });
  return rc == SQLITE_OK ? outcome : sqlite_failure(st->conn, rc, what);
}

// SQLite creates files with the process umask; made first with 0600, the
// database keeps that mode, and its WAL and shared-memory files take it.
bool precreate_private(const std::string &path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const bool ok = fd >= 0 && fchmod(fd, 0600) == 0;
  if (!ok) EMSG("cannot create %s with mode 0600: %s", path.c_str(), strerror(errno));
  if (fd >= 0) close(fd);
  return ok;
}

// The device key of dir, drawn and written at its first use. Called with
// dir locked, so that instances starting together agree on one key.
TEE_Result load_device_key(const std::string &dir, uint8_t key[DEVICE_KEY_SIZE]) {
  bool found = false;
  TEE_Result res = device_key_read(dir, key, &found);
  if (res != TEE_SUCCESS || found) return res;
  TEE_GenerateRandom(key, DEVICE_KEY_SIZE);
  return device_key_write(dir, key);
}

TEE_Result open_database(object_store *st, const std::string &path) {
  if (!precreate_private(path) || !storage_reserve_open(path + "-reserve", &st->reserve))
    return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  int rc = sqlite3_open_v2(path.c_str(), &st->conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(st->conn, 5000);
  if (rc == SQLITE_OK) rc = sqlite3_exec(st->conn, kSettings, nullptr, nullptr, nullptr);
  const struct {
    const char *sql;
    sqlite3_stmt **stmt;
  } statements[] = {
      {kFind, &st->find}, {kInsert, &st->insert}, {kReplace, &st->replace}, {kRemove, &st->remove}, {kList, &st->list}};
  for (const auto &s : statements)
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(st->conn, s.sql, -1, s.stmt, nullptr);
  if (rc == SQLITE_OK) rc = object_index_open(&st->index, st->conn, st->key, st->uuid);
  return rc == SQLITE_OK ? TEE_SUCCESS : sqlite_failure(st->conn, rc, "open");
}

}  // namespace

TEE_Result object_store_open(const TEE_UUID &ta, object_store **out) {
  *out = nullptr;
  object_store *st = new object_store{};
  teesim::wire_uuid_to_bytes(ta.timeLow, ta.timeMid, ta.timeHiAndVersion, ta.clockSeqAndNode, st->uuid);
  teesim::wire_uuid_text(st->uuid, st->name);
  std::string dir;
  TEE_Result res = storage_dir_prepare(kDirName, &dir);
  const int lock = res == TEE_SUCCESS ? storage_dir_lock(dir) : -1;
  if (res == TEE_SUCCESS && lock < 0) res = TEE_ERROR_STORAGE_NOT_AVAILABLE;
  if (res == TEE_SUCCESS) res = load_device_key(dir, st->key);
  if (res == TEE_SUCCESS) res = open_database(st, dir + "/" + st->name + ".db");
  if (lock >= 0) close(lock);
  if (res != TEE_SUCCESS) {
    EMSG("the trusted storage of TA %s cannot be opened: 0x%x", st->name, res);
    object_store_close(st);
    return res;
  }
  *out = st;
  return TEE_SUCCESS;
}

void object_store_close(object_store *store) {
  if (store == nullptr) return;
  for (sqlite3_stmt *s : {store->find, store->insert, store->replace, store->remove, store->list}) sqlite3_finalize(s);
  sqlite3_close(store->conn);
  storage_reserve_close(&store->reserve);
  object_index_close(&store->index);
  OPENSSL_cleanse(store->key, sizeof store->key);
  delete store;
}

TEE_Result object_store_read(object_store *store, const std::string &id, std::vector<uint8_t> *data) {
  sealed_row row;
  const int rc = find_row(store, id, &row);
  return rc == SQLITE_ROW ? open_row(*store, id, row, data) : miss(store, id, rc);
}

TEE_Result object_store_write(object_store *store, const std::string &id, const uint8_t *data, size_t len,
                              object_store_mode mode) {
  if (len > OBJECT_STORE_MAX_DATA) return TEE_ERROR_STORAGE_NO_SPACE;
  sealed_row row;
  const TEE_Result sealed = seal_row(*store, id, data, len, &row);
  if (sealed != TEE_SUCCESS) return sealed;
  if (mode == OBJECT_STORE_NEW) {
    return in_transaction(store, STORAGE_RESERVE_FLOOR_NONE, "insert", [&](TEE_Result *outcome) {
      // The mark goes in before the row, which the index's look at the
      // rows must not count yet; a conflict rolls both back.
      int rc = object_index_add(&store->index, id);
      if (rc == SQLITE_OK) rc = put_row(store, store->insert, id, row);
      if ((rc & 0xff) == SQLITE_CONSTRAINT) *outcome = TEE_ERROR_ACCESS_CONFLICT;
      return rc == SQLITE_DONE || *outcome != TEE_SUCCESS ? SQLITE_OK : rc;
    });
  }
  // Replacing an object is the update the reserve keeps room for; creating
  // one through a replace is not.
  sealed_row old;
  const bool exists = find_row(store, id, &old) == SQLITE_ROW;
  return in_transaction(store, exists ? STORAGE_RESERVE_FLOOR_UPDATE : STORAGE_RESERVE_FLOOR_NONE, "replace",
                        [&](TEE_Result *) {
                          sealed_row present;
                          const bool replaces = find_row(store, id, &present) != SQLITE_DONE;
                          int rc = replaces ? SQLITE_OK : object_index_add(&store->index, id);
                          if (rc == SQLITE_OK) rc = put_row(store, store->replace, id, row);
                          return rc == SQLITE_DONE ? SQLITE_OK : rc;
                        });
}

TEE_Result object_store_change(object_store *store, const std::string &id,
                               TEE_Result (*change)(std::vector<uint8_t> *data, void *arg), void *arg) {
  return in_transaction(store, STORAGE_RESERVE_FLOOR_NONE, "write", [&](TEE_Result *outcome) {
    sealed_row row;
    *outcome = reseal(store, id, id, change, arg, &row);
    if (*outcome != TEE_SUCCESS) return SQLITE_OK;
    const int rc = put_row(store, store->replace, id, row);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  });
}

TEE_Result object_store_remove(object_store *store, const std::string &id) {
  return in_transaction(store, STORAGE_RESERVE_FLOOR_REMOVAL, "delete", [&](TEE_Result *outcome) {
    const int rc = remove_row(store, id);
    if (rc != SQLITE_DONE) return rc;
    if (sqlite3_changes(store->conn) == 1) return object_index_remove(&store->index, id);
    *outcome = object_index_judge_miss(&store->index, id);
    return SQLITE_OK;
  });
}

TEE_Result object_store_rename(object_store *store, const std::string &from, const std::string &to) {
  return in_transaction(store, STORAGE_RESERVE_FLOOR_UPDATE, "rename", [&](TEE_Result *outcome) {
    // The identifier is bound into the sealing: the data is sealed anew.
    sealed_row row;
    *outcome = reseal(store, from, to, nullptr, nullptr, &row);
    if (*outcome != TEE_SUCCESS) return SQLITE_OK;
    int rc = object_index_add(&store->index, to);
    if (rc == SQLITE_OK) rc = put_row(store, store->insert, to, row);
    if ((rc & 0xff) == SQLITE_CONSTRAINT) {
      *outcome = TEE_ERROR_ACCESS_CONFLICT;
      return SQLITE_OK;
    }
    if (rc != SQLITE_DONE) return rc;
    rc = remove_row(store, from);
    return rc == SQLITE_DONE ? object_index_remove(&store->index, from) : rc;
  });
}

TEE_Result object_store_list(object_store *store, std::vector<object_store_entry> *out) {
  out->clear();
  sqlite3_stmt *s = store->list;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const char *id = static_cast<const char *>(sqlite3_column_blob(s, 0));
    const int id_len = sqlite3_column_bytes(s, 0);
    const int64_t sealed_len = sqlite3_column_int64(s, 1);
    // A row of the wrong shape is listed as it is; opening it tells.
    const size_t size =
        sealed_len > static_cast<int64_t>(SEALED_TAG_SIZE) ? static_cast<size_t>(sealed_len) - SEALED_TAG_SIZE : 0;
    if (id_len <= static_cast<int>(TEE_OBJECT_ID_MAX_LEN))
      out->push_back({std::string(id != nullptr ? id : "", static_cast<size_t>(id_len)), size});
  }
  rc = finish(s, rc);
  if (rc == SQLITE_DONE) return TEE_SUCCESS;
  out->clear();
  return sqlite_failure(store->conn, rc, "list");
}
