#include "oracle.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

Digest sm3_of_text(const std::string &text) {
  Digest d{};
  unsigned len = 0;
  if (EVP_Digest(text.data(), text.size(), d.data(), &len, EVP_sm3(), nullptr) != 1 || len != 32)
    throw std::runtime_error("EVP SM3 failed");
  return d;
}

Digest own_fingerprint() {
  char path[PATH_MAX + 1] = {};
  const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) throw std::runtime_error("readlink /proc/self/exe failed");
  return sm3_of_text(std::string(path, static_cast<size_t>(n)));
}

namespace {

EVP_PKEY *sm2_public_key(const uint8_t *pub) {
  uint8_t point[65] = {0x04};
  std::copy(pub, pub + 64, point + 1);
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY *key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  if (key == nullptr) throw std::runtime_error("not an SM2 public key");
  return key;
}

Bytes signature_der(const uint8_t *sig) {
  ECDSA_SIG *s = ECDSA_SIG_new();
  ECDSA_SIG_set0(s, BN_bin2bn(sig, 32, nullptr), BN_bin2bn(sig + 32, 32, nullptr));
  unsigned char *der = nullptr;
  const int len = i2d_ECDSA_SIG(s, &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  ECDSA_SIG_free(s);
  return out;
}

}  // namespace

bool openssl_sm2_verify(const uint8_t *pub, const Bytes &msg, const uint8_t *sig) {
  return openssl_sm2_verify_with_id(pub, msg, sig, Bytes{});
}

bool openssl_sm2_verify_with_id(const uint8_t *pub, const Bytes &msg, const uint8_t *sig, const Bytes &id) {
  EVP_PKEY *key = sm2_public_key(pub);
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pctx = nullptr;
  const Bytes der = signature_der(sig);
  const bool ok = EVP_DigestVerifyInit_ex(md, &pctx, "SM3", nullptr, nullptr, key, nullptr) == 1 &&
                  EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()) == 1 &&
                  EVP_DigestVerify(md, der.data(), der.size(), msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  return ok;
}
