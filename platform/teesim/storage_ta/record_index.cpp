#include "record_index.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace {

constexpr size_t kOwnerSize = 32;
constexpr size_t kMaxIdent = 64;

void xor_into(uint8_t *acc, const uint8_t *mark) {
  for (size_t i = 0; i < RECORD_MARK_SIZE; ++i) acc[i] ^= mark[i];
}

// The mark of the name in argv[0..2] (owner, kind, ident), or false with
// the function's error set when the columns do not have a record name's
// shape.
bool mark_of_args(sqlite3_context *ctx, sqlite3_value **argv, uint8_t out[RECORD_MARK_SIZE]) {
  const void *owner = sqlite3_value_blob(argv[0]);
  const int owner_len = sqlite3_value_bytes(argv[0]);
  const sqlite3_int64 kind = sqlite3_value_int64(argv[1]);
  const void *ident = sqlite3_value_blob(argv[2]);
  const int ident_len = sqlite3_value_bytes(argv[2]);
  const auto *key = static_cast<const uint8_t *>(sqlite3_user_data(ctx));
  if (owner == nullptr || owner_len != static_cast<int>(kOwnerSize) || kind < 0 || kind > 255 || ident == nullptr ||
      ident_len < 1 || ident_len > static_cast<int>(kMaxIdent)) {
    sqlite3_result_error(ctx, "a record name of the wrong shape", -1);
    return false;
  }
  if (record_mark(key, static_cast<uint8_t>(kind), static_cast<const uint8_t *>(owner), ident,
                  static_cast<size_t>(ident_len), out))
    return true;
  sqlite3_result_error(ctx, "computing a record's mark failed", -1);
  return false;
}

void mark_xor(sqlite3_context *ctx, int, sqlite3_value **argv) {
  const void *digest = sqlite3_value_blob(argv[0]);
  if (digest == nullptr || sqlite3_value_bytes(argv[0]) != static_cast<int>(RECORD_MARK_SIZE)) {
    sqlite3_result_error(ctx, "an index digest of the wrong size", -1);
    return;
  }
  uint8_t acc[RECORD_MARK_SIZE];
  memcpy(acc, digest, sizeof acc);
  uint8_t mark[RECORD_MARK_SIZE];
  if (!mark_of_args(ctx, argv + 1, mark)) return;
  xor_into(acc, mark);
  sqlite3_result_blob(ctx, acc, sizeof acc, SQLITE_TRANSIENT);
}

// The aggregate's state: SQLite zero-fills it at the first row.
struct marks_state {
  uint8_t acc[RECORD_MARK_SIZE];
};

void marks_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  auto *st = static_cast<marks_state *>(sqlite3_aggregate_context(ctx, sizeof(marks_state)));
  uint8_t mark[RECORD_MARK_SIZE];
  if (st == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  if (mark_of_args(ctx, argv, mark)) xor_into(st->acc, mark);
}

void marks_final(sqlite3_context *ctx) {
  static const uint8_t kNone[RECORD_MARK_SIZE] = {};
  const auto *st = static_cast<const marks_state *>(sqlite3_aggregate_context(ctx, 0));
  sqlite3_result_blob(ctx, st != nullptr ? st->acc : kNone, RECORD_MARK_SIZE, SQLITE_TRANSIENT);
}

}  // namespace

bool record_mark(const uint8_t key[RECORD_MARK_SIZE], uint8_t kind, const uint8_t owner[32], const void *ident,
                 size_t ident_len, uint8_t out[RECORD_MARK_SIZE]) {
  // kind | owner | identifier length | identifier: one encoding per name.
  uint8_t name[1 + kOwnerSize + 1 + kMaxIdent];
  if (ident_len > kMaxIdent) return false;
  name[0] = kind;
  memcpy(name + 1, owner, kOwnerSize);
  name[1 + kOwnerSize] = static_cast<uint8_t>(ident_len);
  memcpy(name + 2 + kOwnerSize, ident, ident_len);
  unsigned len = 0;
  return HMAC(EVP_sha256(), key, RECORD_MARK_SIZE, name, 2 + kOwnerSize + ident_len, out, &len) != nullptr &&
         len == RECORD_MARK_SIZE;
}

bool record_index_register(sqlite3 *conn, const uint8_t *key) {
  void *data = const_cast<uint8_t *>(key);
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  return sqlite3_create_function(conn, "record_mark_xor", 4, flags, data, mark_xor, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_create_function(conn, "record_marks", 3, flags, data, nullptr, marks_step, marks_final) == SQLITE_OK;
}
