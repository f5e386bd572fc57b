#include "openssl_sm2.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>

namespace {

template <typename T, void (*F)(T *)> struct deleter {
  void operator()(T *p) const { F(p); }
};
using bn_ptr = std::unique_ptr<BIGNUM, deleter<BIGNUM, BN_free>>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, deleter<EVP_PKEY, EVP_PKEY_free>>;
using pctx_ptr = std::unique_ptr<EVP_PKEY_CTX, deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using mdctx_ptr = std::unique_ptr<EVP_MD_CTX, deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

bytes uncompressed(const bytes &pub)
{
  bytes point = { 0x04 };
  point.insert(point.end(), pub.begin(), pub.end());
  return point;
}

/* An SM2 key from the wire formats; priv may be empty for a public key. */
pkey_ptr sm2_key(const bytes &priv, const bytes &pub)
{
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  const bytes point = uncompressed(pub);
  bn_ptr d(priv.empty() ? nullptr : BN_bin2bn(priv.data(), static_cast<int>(priv.size()), nullptr));
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, SN_sm2, 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  if (d)
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d.get());
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
  pctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY *key = nullptr;
  EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  EXPECT_EQ(EVP_PKEY_fromdata(ctx.get(), &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params), 1);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return pkey_ptr(key);
}

/* Prepares a digest-sign or digest-verify context with SM3 and the
 * identifier id, set even when empty (OpenSSL 3 defaults to
 * "1234567812345678" otherwise). */
mdctx_ptr sm2_md_ctx(EVP_PKEY *key, bool sign, const bytes &id)
{
  mdctx_ptr md(EVP_MD_CTX_new());
  pctx_ptr pctx(EVP_PKEY_CTX_new(key, nullptr));
  EXPECT_EQ(EVP_PKEY_CTX_set1_id(pctx.get(), id.data(), static_cast<int>(id.size())), 1);
  EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
  if (sign)
    EXPECT_EQ(EVP_DigestSignInit(md.get(), nullptr, EVP_sm3(), nullptr, key), 1);
  else
    EXPECT_EQ(EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key), 1);
  /* The MD context does not own a pkey context set this way. */
  pctx.release();
  return md;
}

void free_pctx_of(EVP_MD_CTX *md)
{
  EVP_PKEY_CTX_free(EVP_MD_CTX_get_pkey_ctx(md));
}

bytes fixed32(const ASN1_INTEGER *i)
{
  bn_ptr bn(ASN1_INTEGER_to_BN(i, nullptr));
  bytes out(32);
  EXPECT_EQ(BN_bn2binpad(bn.get(), out.data(), 32), 32);
  return out;
}

ASN1_TYPE *integer_of(const uint8_t *be32)
{
  bn_ptr bn(BN_bin2bn(be32, 32, nullptr));
  ASN1_TYPE *t = ASN1_TYPE_new();
  ASN1_TYPE_set(t, V_ASN1_INTEGER, BN_to_ASN1_INTEGER(bn.get(), nullptr));
  return t;
}

ASN1_TYPE *octets_of(const uint8_t *p, size_t n)
{
  ASN1_OCTET_STRING *s = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(s, p, static_cast<int>(n));
  ASN1_TYPE *t = ASN1_TYPE_new();
  ASN1_TYPE_set(t, V_ASN1_OCTET_STRING, s);
  return t;
}

/* DER SEQUENCE of INTEGERs and OCTET STRINGs <-> fixed-width bytes. */
bytes der_of(const std::vector<ASN1_TYPE *> &items)
{
  ASN1_SEQUENCE_ANY *seq = sk_ASN1_TYPE_new_null();
  for (ASN1_TYPE *t : items)
    sk_ASN1_TYPE_push(seq, t);
  unsigned char *der = nullptr;
  const int len = i2d_ASN1_SEQUENCE_ANY(seq, &der);
  EXPECT_GT(len, 0);
  bytes out(der, der + len);
  OPENSSL_free(der);
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return out;
}

/* r || s from a DER SEQUENCE of two INTEGERs. */
bytes fixed_signature(const bytes &der)
{
  const unsigned char *p = der.data();
  ASN1_SEQUENCE_ANY *seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
  bytes sig = fixed32(sk_ASN1_TYPE_value(seq, 0)->value.integer);
  const bytes s = fixed32(sk_ASN1_TYPE_value(seq, 1)->value.integer);
  sig.insert(sig.end(), s.begin(), s.end());
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return sig;
}

bytes bn_bytes(const BIGNUM *v)
{
  bytes out(32);
  EXPECT_EQ(BN_bn2binpad(v, out.data(), 32), 32);
  return out;
}

bytes sm3_of(const bytes &data)
{
  bytes out(32);
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sm3(), nullptr), 1);
  return out;
}

}  // namespace

bytes openssl_sm2_public_key(const bytes &priv)
{
  EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
  EC_POINT *p = EC_POINT_new(group);
  bn_ptr d(BN_bin2bn(priv.data(), static_cast<int>(priv.size()), nullptr));
  EXPECT_EQ(EC_POINT_mul(group, p, d.get(), nullptr, nullptr, nullptr), 1);
  bytes point(65);
  EXPECT_EQ(EC_POINT_point2oct(group, p, POINT_CONVERSION_UNCOMPRESSED, point.data(), point.size(), nullptr), 65u);
  EC_POINT_free(p);
  EC_GROUP_free(group);
  return bytes(point.begin() + 1, point.end());
}

bytes openssl_sm2_digest(const bytes &pub, const bytes &id, const bytes &msg)
{
  EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
  bn_ptr p(BN_new()), a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
  EXPECT_EQ(EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), nullptr), 1);
  EXPECT_EQ(EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), gx.get(), gy.get(), nullptr), 1);
  EC_GROUP_free(group);
  const size_t bits = id.size() * 8;
  bytes z_input = { static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits) };
  z_input.insert(z_input.end(), id.begin(), id.end());
  for (const BIGNUM *v : { a.get(), b.get(), gx.get(), gy.get() }) {
    const bytes be = bn_bytes(v);
    z_input.insert(z_input.end(), be.begin(), be.end());
  }
  z_input.insert(z_input.end(), pub.begin(), pub.end());
  bytes e_input = sm3_of(z_input);
  e_input.insert(e_input.end(), msg.begin(), msg.end());
  return sm3_of(e_input);
}

bool openssl_sm2_verify_digest(const bytes &pub, const bytes &e, const bytes &sig)
{
  pkey_ptr key = sm2_key({}, pub);
  const bytes der = der_of({ integer_of(sig.data()), integer_of(sig.data() + 32) });
  pctx_ptr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  EXPECT_EQ(EVP_PKEY_verify_init(ctx.get()), 1);
  return EVP_PKEY_verify(ctx.get(), der.data(), der.size(), e.data(), e.size()) == 1;
}

bytes openssl_sm2_sign_digest(const bytes &priv, const bytes &e)
{
  pkey_ptr key = sm2_key(priv, openssl_sm2_public_key(priv));
  pctx_ptr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
  size_t len = 0;
  EXPECT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &len, e.data(), e.size()), 1);
  bytes der(len);
  EXPECT_EQ(EVP_PKEY_sign(ctx.get(), der.data(), &len, e.data(), e.size()), 1);
  der.resize(len);
  return fixed_signature(der);
}

bool openssl_sm2_verify(const bytes &pub, const bytes &msg, const bytes &sig, const bytes &id)
{
  pkey_ptr key = sm2_key({}, pub);
  const bytes der = der_of({ integer_of(sig.data()), integer_of(sig.data() + 32) });
  mdctx_ptr md = sm2_md_ctx(key.get(), false, id);
  const int ok = EVP_DigestVerify(md.get(), der.data(), der.size(), msg.data(), msg.size());
  free_pctx_of(md.get());
  return ok == 1;
}

bytes openssl_sm2_sign(const bytes &priv, const bytes &msg, const bytes &id)
{
  pkey_ptr key = sm2_key(priv, openssl_sm2_public_key(priv));
  mdctx_ptr md = sm2_md_ctx(key.get(), true, id);
  size_t len = 0;
  EXPECT_EQ(EVP_DigestSign(md.get(), nullptr, &len, msg.data(), msg.size()), 1);
  bytes der(len);
  EXPECT_EQ(EVP_DigestSign(md.get(), der.data(), &len, msg.data(), msg.size()), 1);
  free_pctx_of(md.get());
  der.resize(len);
  return fixed_signature(der);
}

bytes openssl_sm2_encrypt(const bytes &pub, const bytes &msg)
{
  pkey_ptr key = sm2_key({}, pub);
  pctx_ptr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
  size_t len = 0;
  EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &len, msg.data(), msg.size()), 1);
  bytes der(len);
  EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), der.data(), &len, msg.data(), msg.size()), 1);
  /* SEQUENCE { x INTEGER, y INTEGER, C3 OCTET STRING, C2 OCTET STRING } */
  const unsigned char *p = der.data();
  ASN1_SEQUENCE_ANY *seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(len));
  bytes out = fixed32(sk_ASN1_TYPE_value(seq, 0)->value.integer);
  const bytes y = fixed32(sk_ASN1_TYPE_value(seq, 1)->value.integer);
  out.insert(out.end(), y.begin(), y.end());
  for (int i = 2; i < 4; ++i) {
    const ASN1_OCTET_STRING *s = sk_ASN1_TYPE_value(seq, i)->value.octet_string;
    out.insert(out.end(), ASN1_STRING_get0_data(s), ASN1_STRING_get0_data(s) + ASN1_STRING_length(s));
  }
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return out;
}

bytes openssl_sm2_decrypt(const bytes &priv, const bytes &ciphertext)
{
  if (ciphertext.size() < 96)
    return {};
  pkey_ptr key = sm2_key(priv, openssl_sm2_public_key(priv));
  const bytes der =
      der_of({ integer_of(ciphertext.data()), integer_of(ciphertext.data() + 32), octets_of(ciphertext.data() + 64, 32),
               octets_of(ciphertext.data() + 96, ciphertext.size() - 96) });
  pctx_ptr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  EXPECT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
  size_t len = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, der.data(), der.size()) != 1)
    return {};
  bytes out(len);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, der.data(), der.size()) != 1)
    return {};
  out.resize(len);
  return out;
}
