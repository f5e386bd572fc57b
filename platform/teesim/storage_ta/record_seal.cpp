#include "record_seal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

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

// A cipher context set up for AES-256-GCM with key, nonce and the record's
// associated data; NULL when OpenSSL refuses.
EVP_CIPHER_CTX *start_gcm(bool encrypt, const uint8_t *device_key, const record_key &key, const record_row &row) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return nullptr;
  uint8_t aad[kMaxAad];
  const size_t aad_len = build_aad(aad, key, row);
  int outl = 0;
  const bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, RECORD_NONCE_SIZE, nullptr) == 1 &&
                  EVP_CipherInit_ex(ctx, nullptr, nullptr, device_key, row.nonce, encrypt ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(ctx, nullptr, &outl, aad, static_cast<int>(aad_len)) == 1;
  if (ok) return ctx;
  EVP_CIPHER_CTX_free(ctx);
  return nullptr;
}

}  // namespace

TEE_Result record_seal(const uint8_t device_key[DEVICE_KEY_SIZE], const record_key &key, const uint8_t *plain,
                       size_t len, record_row *row) {
  TEE_GenerateRandom(row->nonce, sizeof row->nonce);
  row->sealed.assign(len + RECORD_TAG_SIZE, 0);
  EVP_CIPHER_CTX *ctx = start_gcm(true, device_key, key, *row);
  int outl = 0;
  int finl = 0;
  const bool ok =
      ctx != nullptr && EVP_CipherUpdate(ctx, row->sealed.data(), &outl, plain, static_cast<int>(len)) == 1 &&
      EVP_CipherFinal_ex(ctx, row->sealed.data() + outl, &finl) == 1 && static_cast<size_t>(outl + finl) == len &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, RECORD_TAG_SIZE, row->sealed.data() + len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) return TEE_SUCCESS;
  EMSG("sealing a record failed");
  return TEE_ERROR_GENERIC;
}

TEE_Result record_unseal(const uint8_t device_key[DEVICE_KEY_SIZE], const record_key &key, const record_row &row,
                         uint8_t *plain) {
  const size_t len = record_plain_size(row);
  EVP_CIPHER_CTX *ctx = start_gcm(false, device_key, key, row);
  uint8_t tag[RECORD_TAG_SIZE];
  memcpy(tag, row.sealed.data() + len, sizeof tag);
  int outl = 0;
  int finl = 0;
  const bool ok = ctx != nullptr &&
                  EVP_CipherUpdate(ctx, plain, &outl, row.sealed.data(), static_cast<int>(len)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, sizeof tag, tag) == 1 &&
                  EVP_CipherFinal_ex(ctx, plain + outl, &finl) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) return TEE_SUCCESS;
  OPENSSL_cleanse(plain, len);
  // The identifier is the client's text: it stays out of the log.
  EMSG("a record fails authentication");
  return TEE_ERROR_CORRUPT_OBJECT;
}

TEE_Result record_derive(const uint8_t device_key[DEVICE_KEY_SIZE], const char *label,
                         uint8_t out[RECORD_DERIVED_SIZE]) {
  unsigned len = 0;
  if (HMAC(EVP_sha256(), device_key, DEVICE_KEY_SIZE, reinterpret_cast<const uint8_t *>(label), strlen(label), out,
           &len) != nullptr &&
      len == RECORD_DERIVED_SIZE)
    return TEE_SUCCESS;
  EMSG("deriving a key from the device key failed");
  return TEE_ERROR_GENERIC;
}
