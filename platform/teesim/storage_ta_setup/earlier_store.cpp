// Carrying the earlier storage TA's SQLite store into trusted storage
// (earlier_store.h).
#include "earlier_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tee_ta_api.h"

#include "device_key.h"
#include "record_store.h"
#include "sealed_bytes.h"
#include "storage_dir.h"

namespace {

constexpr char kDirName[] = "d695037c-ac3d-4b47-aeeb-20ca766a2227";
constexpr char kDoneName[] = "imported";
// The earlier TA's record kinds.
constexpr int kEarlierObject = 1;
constexpr int kEarlierKey = 2;
// The associated data the earlier TA sealed each record with: label | kind |
// owner (32) | identifier length | identifier | type | perm.
constexpr char kLabel[16] = {'v', 'o', 'r', 'l', 'u', '.', 's', 't', 'o', 'r', 'a', 'g', 'e', '.', 'v', '1'};
constexpr size_t kMaxAad = sizeof kLabel + 1 + 32 + 1 + STORAGE_MAX_IDENT + 4 + 4;

struct earlier_record {
  int kind;
  uint8_t owner[STORAGE_AUTH_SIZE];
  std::string ident;
  uint32_t type;
  uint32_t perm;
  std::vector<uint8_t> nonce;
  std::vector<uint8_t> sealed;
};

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

size_t earlier_aad(const earlier_record &r, uint8_t (&aad)[kMaxAad]) {
  size_t n = 0;
  memcpy(aad, kLabel, sizeof kLabel);
  n += sizeof kLabel;
  aad[n++] = static_cast<uint8_t>(r.kind);
  memcpy(aad + n, r.owner, sizeof r.owner);
  n += sizeof r.owner;
  aad[n++] = static_cast<uint8_t>(r.ident.size());
  memcpy(aad + n, r.ident.data(), r.ident.size());
  n += r.ident.size();
  memcpy(aad + n, &r.type, 4);
  n += 4;
  memcpy(aad + n, &r.perm, 4);
  return n + 4;
}

// Reads every row of the records table; false, with a trace line, when the
// database cannot be read or a row has the wrong shape.
bool read_records(const std::string &path, std::vector<earlier_record> *out) {
  sqlite3 *db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  sqlite3_stmt *st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT owner, kind, ident, type, perm, nonce, sealed FROM records", -1, &st,
                                nullptr) == SQLITE_OK;
  int step = SQLITE_DONE;
  while (ok && (step = sqlite3_step(st)) == SQLITE_ROW) {
    earlier_record r;
    const int owner_len = sqlite3_column_bytes(st, 0);
    const int ident_len = sqlite3_column_bytes(st, 2);
    const int nonce_len = sqlite3_column_bytes(st, 5);
    const int sealed_len = sqlite3_column_bytes(st, 6);
    r.kind = sqlite3_column_int(st, 1);
    if (owner_len != STORAGE_AUTH_SIZE || ident_len < 1 || ident_len > static_cast<int>(STORAGE_MAX_IDENT) ||
        nonce_len != SEALED_NONCE_SIZE || sealed_len <= static_cast<int>(SEALED_TAG_SIZE) ||
        (r.kind != kEarlierObject && r.kind != kEarlierKey)) {
      EMSG("a record of the earlier store has the wrong shape");
      ok = false;
      break;
    }
    memcpy(r.owner, sqlite3_column_blob(st, 0), STORAGE_AUTH_SIZE);
    r.ident.assign(static_cast<const char *>(sqlite3_column_blob(st, 2)), ident_len);
    r.type = static_cast<uint32_t>(sqlite3_column_int64(st, 3));
    r.perm = static_cast<uint32_t>(sqlite3_column_int64(st, 4));
    const uint8_t *nonce = static_cast<const uint8_t *>(sqlite3_column_blob(st, 5));
    const uint8_t *sealed = static_cast<const uint8_t *>(sqlite3_column_blob(st, 6));
    r.nonce.assign(nonce, nonce + nonce_len);
    r.sealed.assign(sealed, sealed + sealed_len);
    out->push_back(std::move(r));
  }
  if (ok && step != SQLITE_DONE) ok = false;
  if (!ok) EMSG("the earlier store %s cannot be read: %s", path.c_str(), db ? sqlite3_errmsg(db) : "no memory");
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}

// Writes one opened record as the storage TA keeps it: TEE_SUCCESS, or
// TEE_ERROR_ACCESS_CONFLICT when it is there already.
TEE_Result carry(const earlier_record &r, const uint8_t *plain, size_t len) {
  request_id id{};
  memcpy(id.auth_data, r.owner, sizeof id.auth_data);
  memcpy(id.ident, r.ident.data(), r.ident.size());
  id.ident_len = static_cast<uint32_t>(r.ident.size());
  id.type = r.type;
  id.perm = r.perm;
  TEE_Identity identity{TEE_LOGIN_APPLICATION_USER, {}};
  fingerprint_uuid(r.owner, &identity.uuid);
  record_owner owner;
  owner_from_identity(identity, r.owner, &owner);
  record_ref ref;
  record_ref_make(owner, r.kind == kEarlierObject ? RECORD_OBJECT : RECORD_SM2_KEY, id, &ref);
  return record_write(ref, r.type, r.perm, plain, static_cast<uint32_t>(len), false);
}

// Opens and carries every record; false when one could not be carried.
bool carry_all(const uint8_t key[DEVICE_KEY_SIZE], const std::vector<earlier_record> &records) {
  size_t carried = 0, present = 0;
  bool all = true;
  for (const earlier_record &r : records) {
    uint8_t aad[kMaxAad];
    const size_t aad_len = earlier_aad(r, aad);
    std::vector<uint8_t> plain(r.sealed.size() - SEALED_TAG_SIZE);
    TEE_Result res =
        sealed_bytes_open(key, aad, aad_len, r.nonce.data(), r.sealed.data(), r.sealed.size(), plain.data());
    if (res != TEE_SUCCESS) {
      EMSG("a record of the earlier store fails authentication and is not carried over");
    } else {
      res = carry(r, plain.data(), plain.size());
      if (res == TEE_SUCCESS) ++carried;
      if (res == TEE_ERROR_ACCESS_CONFLICT) ++present;
      if (res != TEE_SUCCESS && res != TEE_ERROR_ACCESS_CONFLICT)
        EMSG("a record of the earlier store cannot be written to trusted storage: 0x%x", res);
    }
    all = all && (res == TEE_SUCCESS || res == TEE_ERROR_ACCESS_CONFLICT);
    OPENSSL_cleanse(plain.data(), plain.size());
  }
  IMSG("earlier store: %zu of %zu records carried into trusted storage, %zu there already", carried, records.size(),
       present);
  return all;
}

bool mark_done(const std::string &dir) {
  const std::string path = dir + "/" + kDoneName;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

void import_earlier_store(void) {
  char base[4096];
  size_t len = sizeof base;
  if (TEE_GetPropertyAsString(TEE_PROPSET_TEE_IMPLEMENTATION, "teesim.storage.dir", base, &len) != TEE_SUCCESS) return;
  const std::string dir = std::string(base) + "/" + kDirName;
  if (!exists(dir + "/storage.db") || exists(dir + "/" + kDoneName)) return;
  const int lock = storage_dir_lock(dir);
  if (lock < 0) return;
  uint8_t key[DEVICE_KEY_SIZE];
  bool found = false;
  std::vector<earlier_record> records;
  if (device_key_read(dir, key, &found) != TEE_SUCCESS || !found) {
    EMSG("the earlier store in %s has no readable device key: nothing carried over", dir.c_str());
  } else if (read_records(dir + "/storage.db", &records) && carry_all(key, records) && !mark_done(dir)) {
    EMSG("the earlier store in %s is carried over, but its mark cannot be written", dir.c_str());
  }
  OPENSSL_cleanse(key, sizeof key);
  close(lock);
}
