#include "record_seal.h"

#include <cstring>

#include "sealed_bytes.h"

namespace {

// Versioned label first, so a later format cannot be mistaken for this one.
constexpr char kLabel[16] = {'v', 'o', 'r', 'l', 'u', '.', 's', 't', 'o', 'r', 'a', 'g', 'e', '.', 'v', '1'};
constexpr size_t kMaxIdent = 64;
constexpr size_t kMaxAad = sizeof kLabel + 1 + 32 + 1 + kMaxIdent + 4 + 4;

// label | kind | owner (32) | identifier length | identifier | type | perm
size_t build_aad(uint8_t (&aad)[kMaxAad], const record_key &key, const record_row &row) {
  const size_t ident_len = key.ident_len < kMaxIdent ? key.ident_len : kMaxIdent;
  size_t n = 0;
  memcpy(aad + n, kLabel, sizeof kLabel);
  n += sizeof kLabel;
  aad[n++] = key.kind;
  memcpy(aad + n, key.owner, 32);
  n += 32;
  aad[n++] = static_cast<uint8_t>(ident_len);
  memcpy(aad + n, key.ident, ident_len);
  n += ident_len;
  memcpy(aad + n, &row.type, 4);
  n += 4;
  memcpy(aad + n, &row.perm, 4);
  n += 4;
  return n;
}

}  // namespace

TEE_Result record_seal(const uint8_t device_key[DEVICE_KEY_SIZE], const record_key &key, const uint8_t *plain,
                       size_t len, record_row *row) {
  uint8_t aad[kMaxAad];
  const size_t aad_len = build_aad(aad, key, *row);
  row->sealed.assign(len + RECORD_TAG_SIZE, 0);
  return sealed_bytes_seal(device_key, aad, aad_len, plain, len, row->nonce, row->sealed.data());
}

TEE_Result record_unseal(const uint8_t device_key[DEVICE_KEY_SIZE], const record_key &key, const record_row &row,
                         uint8_t *plain) {
  uint8_t aad[kMaxAad];
  const size_t aad_len = build_aad(aad, key, row);
  const TEE_Result res =
      sealed_bytes_open(device_key, aad, aad_len, row.nonce, row.sealed.data(), row.sealed.size(), plain);
  // The identifier is the client's text: it stays out of the log.
  if (res != TEE_SUCCESS) EMSG("a record fails authentication");
  return res;
}

TEE_Result record_derive(const uint8_t device_key[DEVICE_KEY_SIZE], const char *label,
                         uint8_t out[RECORD_DERIVED_SIZE]) {
  return sealed_bytes_derive(device_key, label, out);
}
