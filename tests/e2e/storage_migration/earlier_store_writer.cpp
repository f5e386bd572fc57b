#include "earlier_store_writer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr char kDir[] = "/d695037c-ac3d-4b47-aeeb-20ca766a2227";
// The earlier TA's table, as its schema made it.
constexpr char kSchema[] =
    "CREATE TABLE records (owner BLOB NOT NULL, kind INTEGER NOT NULL, ident BLOB NOT NULL, type INTEGER NOT NULL,"
    " perm INTEGER NOT NULL, nonce BLOB NOT NULL, sealed BLOB NOT NULL, PRIMARY KEY (owner, kind, ident))"
    " WITHOUT ROWID;";

Bytes aad_of(const EarlierRecord &r) {
  const char label[] = "vorlu.storage.v1";
  Bytes aad(label, label + 16);
  aad.push_back(static_cast<uint8_t>(r.kind));
  aad.insert(aad.end(), r.owner.begin(), r.owner.end());
  aad.push_back(static_cast<uint8_t>(r.ident.size()));
  aad.insert(aad.end(), r.ident.begin(), r.ident.end());
  const uint8_t *type = reinterpret_cast<const uint8_t *>(&r.type);
  const uint8_t *perm = reinterpret_cast<const uint8_t *>(&r.perm);
  aad.insert(aad.end(), type, type + 4);
  aad.insert(aad.end(), perm, perm + 4);
  return aad;
}

// AES-256-GCM of content under key: ciphertext, then the 16-byte tag.
bool seal(const uint8_t *key, const Bytes &nonce, const Bytes &aad, const Bytes &content, Bytes *sealed) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  sealed->assign(content.size() + 16, 0);
  int n = 0;
  bool ok = ctx != nullptr && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce.data()) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(ctx, sealed->data(), &n, content.data(), static_cast<int>(content.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, sealed->data() + n, &n) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed->data() + content.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

bool write_key(const std::string &path, const uint8_t *key) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const bool ok = write(fd, key, 32) == 32;
  close(fd);
  return ok;
}

}  // namespace

bool write_earlier_store(const std::string &storage_dir, const std::vector<EarlierRecord> &records) {
  const std::string dir = storage_dir + kDir;
  mkdir(storage_dir.c_str(), 0700);
  if (mkdir(dir.c_str(), 0700) != 0) return false;
  uint8_t key[32];
  if (RAND_bytes(key, sizeof key) != 1 || !write_key(dir + "/device.key", key)) return false;
  sqlite3 *db = nullptr;
  bool ok = sqlite3_open((dir + "/storage.db").c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt *st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO records VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr) == SQLITE_OK;
  for (const EarlierRecord &r : records) {
    Bytes nonce(12);
    Bytes sealed;
    ok = ok && RAND_bytes(nonce.data(), 12) == 1 && seal(key, nonce, aad_of(r), r.content, &sealed);
    if (!ok) break;
    if (r.damaged) sealed[0] ^= 1;
    sqlite3_reset(st);
    sqlite3_bind_blob(st, 1, r.owner.data(), 32, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, r.kind);
    sqlite3_bind_blob(st, 3, r.ident.data(), static_cast<int>(r.ident.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, r.type);
    sqlite3_bind_int64(st, 5, r.perm);
    sqlite3_bind_blob(st, 6, nonce.data(), 12, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 7, sealed.data(), static_cast<int>(sealed.size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}
