// OpenSSL computations used as expected values.
#ifndef VORLU_TEE_TESTS_OPENSSL_ORACLE_H
#define VORLU_TEE_TESTS_OPENSSL_ORACLE_H

#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline std::vector<uint8_t> openssl_sm3(const void *data, size_t len) {
  std::vector<uint8_t> out(32);
  unsigned int n = 0;
  EVP_Digest(data, len, out.data(), &n, EVP_sm3(), nullptr);
  out.resize(n);
  return out;
}

inline std::vector<uint8_t> openssl_sm3(const std::string &s) { return openssl_sm3(s.data(), s.size()); }

// SM4 in ECB (iv NULL) or CBC, encrypting or decrypting, with or without
// PKCS#7 padding.
inline std::vector<uint8_t> openssl_sm4(bool cbc, bool encrypt, const uint8_t *key, const uint8_t *iv,
                                        const std::vector<uint8_t> &in, bool padding) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key, iv, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0);
  std::vector<uint8_t> out(in.size() + 16);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

// SM4 decryption with PKCS#7 padding as `openssl enc -d` does it: the
// plaintext, or none when OpenSSL refuses the padding.
inline std::optional<std::vector<uint8_t>> openssl_sm4_unpadded(bool cbc, const uint8_t *key, const uint8_t *iv,
                                                                const std::vector<uint8_t> &in) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(in.size() + 16);
  int n = 0, m = 0;
  const bool ok = EVP_DecryptInit_ex(ctx, cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key, iv) == 1 &&
                  EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
                  EVP_DecryptFinal_ex(ctx, out.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(static_cast<size_t>(n + m));
  return out;
}

inline std::vector<uint8_t> from_hex(const std::string &hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

#endif
