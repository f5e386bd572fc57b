#include "sealed_bytes.h"

#include <limits.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace {

// A cipher context set up for AES-256-GCM with key, nonce and associated
// data; NULL when OpenSSL refuses.
EVP_CIPHER_CTX *start_gcm(bool encrypt, const uint8_t *key, const uint8_t *nonce, const uint8_t *aad, size_t aad_len) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return nullptr;
  int outl = 0;
  const int enc = encrypt ? 1 : 0;
  const bool ok = aad_len <= INT_MAX &&
                  EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, SEALED_NONCE_SIZE, nullptr) == 1 &&
                  EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nonce, enc) == 1 &&
                  EVP_CipherUpdate(ctx, nullptr, &outl, aad, static_cast<int>(aad_len)) == 1;
  if (ok) return ctx;
  EVP_CIPHER_CTX_free(ctx);
  return nullptr;
}

}  // namespace

TEE_Result sealed_bytes_seal(const uint8_t key[SEALED_KEY_SIZE], const uint8_t *aad, size_t aad_len,
                             const uint8_t *plain, size_t len, uint8_t nonce[SEALED_NONCE_SIZE], uint8_t *out) {
  TEE_GenerateRandom(nonce, SEALED_NONCE_SIZE);
  EVP_CIPHER_CTX *ctx = len <= INT_MAX ? start_gcm(true, key, nonce, aad, aad_len) : nullptr;
  int outl = 0;
  int finl = 0;
  const bool ok = ctx != nullptr && EVP_CipherUpdate(ctx, out, &outl, plain, static_cast<int>(len)) == 1 &&
                  EVP_CipherFinal_ex(ctx, out + outl, &finl) == 1 && static_cast<size_t>(outl + finl) == len &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, SEALED_TAG_SIZE, out + len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) return TEE_SUCCESS;
  EMSG("sealing failed");
  return TEE_ERROR_GENERIC;
}

TEE_Result sealed_bytes_open(const uint8_t key[SEALED_KEY_SIZE], const uint8_t *aad, size_t aad_len,
                             const uint8_t nonce[SEALED_NONCE_SIZE], const uint8_t *sealed, size_t sealed_len,
                             uint8_t *plain) {
  const size_t len = sealed_len - SEALED_TAG_SIZE;
  EVP_CIPHER_CTX *ctx = len <= INT_MAX ? start_gcm(false, key, nonce, aad, aad_len) : nullptr;
  uint8_t tag[SEALED_TAG_SIZE];
  memcpy(tag, sealed + len, sizeof tag);
  int outl = 0;
  int finl = 0;
  const bool ok = ctx != nullptr && EVP_CipherUpdate(ctx, plain, &outl, sealed, static_cast<int>(len)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, sizeof tag, tag) == 1 &&
                  EVP_CipherFinal_ex(ctx, plain + outl, &finl) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) return TEE_SUCCESS;
  OPENSSL_cleanse(plain, len);
  return TEE_ERROR_CORRUPT_OBJECT;
}

TEE_Result sealed_bytes_derive(const uint8_t key[SEALED_KEY_SIZE], const char *label,
                               uint8_t out[SEALED_DERIVED_SIZE]) {
  unsigned len = 0;
  if (HMAC(EVP_sha256(), key, SEALED_KEY_SIZE, reinterpret_cast<const uint8_t *>(label), strlen(label), out, &len) !=
          nullptr &&
      len == SEALED_DERIVED_SIZE)
    return TEE_SUCCESS;
  EMSG("deriving a key from the device key failed");
  return TEE_ERROR_GENERIC;
}
