#include "openssl_sm2.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <stdexcept>

namespace {

std::vector<uint8_t> bn_bytes(const BIGNUM *bn) {
  std::vector<uint8_t> out(32);
  BN_bn2binpad(bn, out.data(), 32);
  return out;
}

std::vector<uint8_t> sm3(const std::vector<uint8_t> &data) {
  std::vector<uint8_t> out(32);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sm3(), nullptr);
  return out;
}

EVP_PKEY *make_key(const uint8_t *pri, const uint8_t *pub) {
  uint8_t point[65] = {0x04};
  std::copy(pub, pub + 64, point + 1);
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  BIGNUM *d = pri ? BN_bin2bn(pri, 32, nullptr) : nullptr;
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
  if (d) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY *key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) <= 0 ||
      EVP_PKEY_fromdata(ctx, &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) <= 0)
    key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(d);
  if (key == nullptr) throw std::runtime_error("OpenSSL refused the SM2 key");
  return key;
}

}  // namespace

std::vector<uint8_t> sm2_e_with_id(const uint8_t *pub, const std::vector<uint8_t> &msg,
                                   const std::vector<uint8_t> &id) {
  EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *gx = BN_new(), *gy = BN_new();
  EC_GROUP_get_curve(group, p, a, b, nullptr);
  EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), gx, gy, nullptr);
  const size_t bits = id.size() * 8;  // ENTL, 16 bits big-endian
  std::vector<uint8_t> z_input = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  z_input.insert(z_input.end(), id.begin(), id.end());
  for (const BIGNUM *v : {a, b, gx, gy}) {
    const std::vector<uint8_t> bytes = bn_bytes(v);
    z_input.insert(z_input.end(), bytes.begin(), bytes.end());
  }
  z_input.insert(z_input.end(), pub, pub + 64);
  std::vector<uint8_t> e_input = sm3(z_input);
  e_input.insert(e_input.end(), msg.begin(), msg.end());
  for (BIGNUM *v : {p, a, b, gx, gy}) BN_free(v);
  EC_GROUP_free(group);
  return sm3(e_input);
}

std::vector<uint8_t> sm2_e_empty_id(const uint8_t *pub, const std::vector<uint8_t> &msg) {
  return sm2_e_with_id(pub, msg, {});
}

namespace {

// A DigestSign or DigestVerify context with SM3 and the identifier id; the
// pkey context is freed with the MD context by the caller (free_md).
EVP_MD_CTX *digest_ctx_with_id(EVP_PKEY *key, bool sign, const std::vector<uint8_t> &id) {
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_CTX_set1_id(pctx, id.data(), static_cast<int>(id.size()));
  EVP_MD_CTX_set_pkey_ctx(md, pctx);
  const int ok = sign ? EVP_DigestSignInit(md, nullptr, EVP_sm3(), nullptr, key)
                      : EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key);
  if (ok != 1) throw std::runtime_error("OpenSSL refused the SM2 digest context");
  return md;
}

// r || s of a DER signature.
std::vector<uint8_t> raw_signature(const unsigned char *der, size_t der_len) {
  const unsigned char *p = der;
  ECDSA_SIG *s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len));
  std::vector<uint8_t> out = bn_bytes(ECDSA_SIG_get0_r(s));
  const std::vector<uint8_t> sv = bn_bytes(ECDSA_SIG_get0_s(s));
  out.insert(out.end(), sv.begin(), sv.end());
  ECDSA_SIG_free(s);
  return out;
}

void free_md(EVP_MD_CTX *md) {
  EVP_PKEY_CTX_free(EVP_MD_CTX_get_pkey_ctx(md));
  EVP_MD_CTX_free(md);
}

}  // namespace

bool openssl_sm2_verify_with_id(const uint8_t *pub, const std::vector<uint8_t> &msg, const uint8_t *sig,
                                const std::vector<uint8_t> &id) {
  EVP_PKEY *key = make_key(nullptr, pub);
  ECDSA_SIG *s = ECDSA_SIG_new();
  ECDSA_SIG_set0(s, BN_bin2bn(sig, 32, nullptr), BN_bin2bn(sig + 32, 32, nullptr));
  unsigned char *der = nullptr;
  const int der_len = i2d_ECDSA_SIG(s, &der);
  EVP_MD_CTX *md = digest_ctx_with_id(key, false, id);
  const bool ok = EVP_DigestVerify(md, der, static_cast<size_t>(der_len), msg.data(), msg.size()) == 1;
  free_md(md);
  EVP_PKEY_free(key);
  OPENSSL_free(der);
  ECDSA_SIG_free(s);
  return ok;
}

std::vector<uint8_t> openssl_sm2_sign_with_id(const uint8_t *pri, const uint8_t *pub, const std::vector<uint8_t> &msg,
                                              const std::vector<uint8_t> &id) {
  EVP_PKEY *key = make_key(pri, pub);
  EVP_MD_CTX *md = digest_ctx_with_id(key, true, id);
  unsigned char der[128];
  size_t der_len = sizeof der;
  if (EVP_DigestSign(md, der, &der_len, msg.data(), msg.size()) != 1)
    throw std::runtime_error("OpenSSL SM2 signing failed");
  free_md(md);
  EVP_PKEY_free(key);
  return raw_signature(der, der_len);
}

bool openssl_sm2_verify(const uint8_t *pub, const std::vector<uint8_t> &msg, const uint8_t *sig) {
  // The key first: a refused key throws before anything else is allocated.
  EVP_PKEY *key = make_key(nullptr, pub);
  ECDSA_SIG *s = ECDSA_SIG_new();
  ECDSA_SIG_set0(s, BN_bin2bn(sig, 32, nullptr), BN_bin2bn(sig + 32, 32, nullptr));
  unsigned char *der = nullptr;
  const int der_len = i2d_ECDSA_SIG(s, &der);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
  const std::vector<uint8_t> e = sm2_e_empty_id(pub, msg);
  const bool ok = EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_verify(ctx, der, der_len, e.data(), e.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  OPENSSL_free(der);
  ECDSA_SIG_free(s);
  return ok;
}

std::vector<uint8_t> openssl_sm2_sign(const uint8_t *pri, const uint8_t *pub, const std::vector<uint8_t> &msg) {
  EVP_PKEY *key = make_key(pri, pub);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
  const std::vector<uint8_t> e = sm2_e_empty_id(pub, msg);
  unsigned char der[128];
  size_t der_len = sizeof der;
  if (EVP_PKEY_sign_init(ctx) != 1 || EVP_PKEY_sign(ctx, der, &der_len, e.data(), e.size()) != 1)
    throw std::runtime_error("OpenSSL SM2 signing failed");
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return raw_signature(der, der_len);
}

std::vector<uint8_t> openssl_sm2_keypair() {
  EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  BIGNUM *d = nullptr;
  uint8_t point[65];
  size_t point_len = 0;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d);
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &point_len);
  std::vector<uint8_t> out = bn_bytes(d);
  out.insert(out.end(), point + 1, point + 65);
  BN_free(d);
  EVP_PKEY_free(key);
  return out;
}
