// OpenSSL 3's EVP SM2 as the reference for signatures and encryption, with
// the empty distinguishing identifier, and the format conversions between
// OpenSSL's DER forms and the raw forms of the TA.
#ifndef TESTS_UNIT_SM2_EVP_ORACLE_H
#define TESTS_UNIT_SM2_EVP_ORACLE_H

#include "bn_oracle.h"

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>

namespace oracle {

using Bytes = std::vector<uint8_t>;

struct PkeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

struct MdCtxFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

inline Bytes sm3(const Bytes &data)
{
  Bytes out(32);
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sm3(), nullptr);
  return out;
}

inline Bytes be32(const BIGNUM *b)
{
  Bytes out(32);
  BN_bn2binpad(b, out.data(), 32);
  return out;
}

// An SM2 EVP_PKEY from the public key x || y (64 bytes) and, when given, the
// private key d (32 bytes big-endian).
inline Pkey sm2_pkey(const Bytes &pub, const Bytes *priv = nullptr)
{
  Bytes point = { 0x04 };
  point.insert(point.end(), pub.begin(), pub.end());
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  Bn d;
  if (priv != nullptr) {
    d = Bn(BN_bin2bn(priv->data(), 32, nullptr));
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d.get());
  }
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY *key = nullptr;
  EVP_PKEY_fromdata_init(ctx.get());
  int rc = EVP_PKEY_fromdata(ctx.get(), &key, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  if (rc != 1)
    throw std::runtime_error("EVP_PKEY_fromdata failed");
  return Pkey(key);
}

// A fresh OpenSSL SM2 key: private d (32 bytes) and public x || y (64 bytes).
struct KeyPair {
  Bytes priv, pub;
};
inline KeyPair openssl_keypair()
{
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY *key = nullptr;
  EVP_PKEY_keygen_init(ctx.get());
  EVP_PKEY_keygen(ctx.get(), &key);
  Pkey k(key);
  BIGNUM *d = nullptr;
  EVP_PKEY_get_bn_param(k.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d);
  Bn dd(d);
  uint8_t point[65];
  size_t len = 0;
  EVP_PKEY_get_octet_string_param(k.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len);
  return { be32(d), Bytes(point + 1, point + 65) };
}

// EVP_DigestSign / EVP_DigestVerify init with SM3 and the identifier set to
// the empty string explicitly.
inline MdCtx digest_ctx(EVP_PKEY *key, bool sign)
{
  MdCtx md(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  int rc = sign ? EVP_DigestSignInit_ex(md.get(), &pctx, "SM3", nullptr, nullptr, key, nullptr)
                : EVP_DigestVerifyInit_ex(md.get(), &pctx, "SM3", nullptr, nullptr, key, nullptr);
  if (rc != 1 || EVP_PKEY_CTX_set1_id(pctx, "", 0) != 1)
    throw std::runtime_error("digest init failed");
  return md;
}

// r || s (64 bytes) <-> DER ECDSA-Sig-Value.
inline Bytes sig_to_der(const Bytes &rs)
{
  ECDSA_SIG *sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), 32, nullptr), BN_bin2bn(rs.data() + 32, 32, nullptr));
  unsigned char *der = nullptr;
  int len = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

inline Bytes der_to_sig(const Bytes &der)
{
  const unsigned char *p = der.data();
  ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, (long)der.size());
  if (sig == nullptr)
    throw std::runtime_error("bad signature DER");
  Bytes out = be32(ECDSA_SIG_get0_r(sig));
  Bytes s = be32(ECDSA_SIG_get0_s(sig));
  out.insert(out.end(), s.begin(), s.end());
  ECDSA_SIG_free(sig);
  return out;
}

inline bool openssl_verify(const Bytes &pub, const Bytes &msg, const Bytes &rs)
{
  Pkey key = sm2_pkey(pub);
  MdCtx md = digest_ctx(key.get(), false);
  Bytes der = sig_to_der(rs);
  return EVP_DigestVerify(md.get(), der.data(), der.size(), msg.data(), msg.size()) == 1;
}

inline Bytes openssl_sign(const KeyPair &kp, const Bytes &msg)
{
  Pkey key = sm2_pkey(kp.pub, &kp.priv);
  MdCtx md = digest_ctx(key.get(), true);
  Bytes der(128);
  size_t len = der.size();
  if (EVP_DigestSign(md.get(), der.data(), &len, msg.data(), msg.size()) != 1)
    throw std::runtime_error("EVP_DigestSign failed");
  der.resize(len);
  return der_to_sig(der);
}

// 0x04 || x1 || y1 || C3 || C2 <-> DER SEQUENCE { x INTEGER, y INTEGER,
// C3 OCTET STRING, C2 OCTET STRING }, OpenSSL's SM2 ciphertext.
inline Bytes cipher_to_der(const Bytes &raw)
{
  STACK_OF(ASN1_TYPE) *seq = sk_ASN1_TYPE_new_null();
  for (int i = 0; i < 2; i++) {
    Bn v(BN_bin2bn(raw.data() + 1 + 32 * i, 32, nullptr));
    ASN1_TYPE *t = ASN1_TYPE_new();
    ASN1_TYPE_set(t, V_ASN1_INTEGER, BN_to_ASN1_INTEGER(v.get(), nullptr));
    sk_ASN1_TYPE_push(seq, t);
  }
  const size_t ranges[2][2] = { { 65, 32 }, { 97, raw.size() - 97 } };
  for (auto &r : ranges) {
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(os, raw.data() + r[0], (int)r[1]);
    ASN1_TYPE *t = ASN1_TYPE_new();
    ASN1_TYPE_set(t, V_ASN1_OCTET_STRING, os);
    sk_ASN1_TYPE_push(seq, t);
  }
  unsigned char *der = nullptr;
  int len = i2d_ASN1_SEQUENCE_ANY(seq, &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return out;
}

inline Bytes der_to_cipher(const Bytes &der)
{
  const unsigned char *p = der.data();
  STACK_OF(ASN1_TYPE) *seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, (long)der.size());
  if (seq == nullptr || sk_ASN1_TYPE_num(seq) != 4)
    throw std::runtime_error("bad ciphertext DER");
  Bytes out = { 0x04 };
  for (int i = 0; i < 2; i++) {
    Bn v(ASN1_INTEGER_to_BN(sk_ASN1_TYPE_value(seq, i)->value.integer, nullptr));
    Bytes c = be32(v.get());
    out.insert(out.end(), c.begin(), c.end());
  }
  for (int i = 2; i < 4; i++) {
    ASN1_OCTET_STRING *os = sk_ASN1_TYPE_value(seq, i)->value.octet_string;
    out.insert(out.end(), os->data, os->data + os->length);
  }
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return out;
}

inline Bytes openssl_encrypt(const Bytes &pub, const Bytes &msg)
{
  Pkey key = sm2_pkey(pub);
  PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  EVP_PKEY_encrypt_init(ctx.get());
  size_t len = 0;
  EVP_PKEY_encrypt(ctx.get(), nullptr, &len, msg.data(), msg.size());
  Bytes der(len);
  if (EVP_PKEY_encrypt(ctx.get(), der.data(), &len, msg.data(), msg.size()) != 1)
    throw std::runtime_error("EVP_PKEY_encrypt failed");
  der.resize(len);
  return der_to_cipher(der);
}

// The plaintext, or nothing when OpenSSL refuses the ciphertext.
inline bool openssl_decrypt(const KeyPair &kp, const Bytes &raw, Bytes *msg)
{
  Pkey key = sm2_pkey(kp.pub, &kp.priv);
  PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  EVP_PKEY_decrypt_init(ctx.get());
  Bytes der = cipher_to_der(raw);
  size_t len = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, der.data(), der.size()) != 1)
    return false;
  msg->resize(len);
  if (EVP_PKEY_decrypt(ctx.get(), msg->data(), &len, der.data(), der.size()) != 1)
    return false;
  msg->resize(len);
  return true;
}

}  // namespace oracle

#endif
