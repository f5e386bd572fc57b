#include "signature.h"

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/x509.h>
#include <string.h>
#include <strings.h>

#include <array>
#include <new>
#include <vector>

#include "held_key.h"
#include "provider_core.h"
#include "vorlu_tee_client.h"

namespace vorlu_provider {

namespace {

constexpr size_t kMaxSignatureSize = 72;

// a || b || xG || yG of the SM2 curve, big-endian, from OpenSSL's curve;
// null when OpenSSL has no SM2 curve.
const std::array<uint8_t, 128> *curve_constants() {
  struct constants {
    std::array<uint8_t, 128> bytes{};
    bool ok = false;
  };
  static const constants curve = [] {
    constants c;
    EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
    BIGNUM *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
    uint8_t *out = c.bytes.data();
    c.ok = group != nullptr && a != nullptr && b != nullptr && x != nullptr && y != nullptr &&
           EC_GROUP_get_curve(group, nullptr, a, b, nullptr) == 1 &&
           EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, nullptr) == 1 &&
           BN_bn2binpad(a, out, 32) == 32 && BN_bn2binpad(b, out + 32, 32) == 32 &&
           BN_bn2binpad(x, out + 64, 32) == 32 && BN_bn2binpad(y, out + 96, 32) == 32;
    BN_free(a), BN_free(b), BN_free(x), BN_free(y);
    EC_GROUP_free(group);
    return c;
  }();
  return curve.ok ? &curve.bytes : nullptr;
}

struct sign_ctx {
  const provider_core *core = nullptr;
  held_key key;
  std::vector<uint8_t> id;  // the distinguishing identifier, empty by default
  EVP_MD *sm3 = nullptr;
  EVP_MD_CTX *md = nullptr;  // SM3(Z || M) while a digest-sign runs
  bool z_absorbed = false;
};

void *sig_newctx(void *provctx, const char *) {
  sign_ctx *ctx = new (std::nothrow) sign_ctx;
  if (ctx != nullptr) ctx->core = static_cast<const provider_core *>(provctx);
  return ctx;
}

void sig_freectx(void *vctx) {
  sign_ctx *ctx = static_cast<sign_ctx *>(vctx);
  if (ctx == nullptr) return;
  EVP_MD_CTX_free(ctx->md);
  EVP_MD_free(ctx->sm3);
  delete ctx;
}

void *sig_dupctx(void *vctx) {
  const sign_ctx *from = static_cast<const sign_ctx *>(vctx);
  sign_ctx *ctx = new (std::nothrow) sign_ctx;
  if (ctx == nullptr) return nullptr;
  ctx->core = from->core;
  ctx->key = from->key;
  ctx->id = from->id;
  ctx->z_absorbed = from->z_absorbed;
  if (from->sm3 != nullptr && EVP_MD_up_ref(from->sm3) == 1) ctx->sm3 = from->sm3;
  if (from->md != nullptr && ((ctx->md = EVP_MD_CTX_new()) == nullptr || EVP_MD_CTX_copy_ex(ctx->md, from->md) != 1)) {
    sig_freectx(ctx);
    return nullptr;
  }
  return ctx;
}

bool is_sm3(const char *mdname) { return mdname == nullptr || mdname[0] == '\0' || strcasecmp(mdname, "SM3") == 0; }

int sig_set_ctx_params(void *vctx, const OSSL_PARAM params[]) {
  sign_ctx *ctx = static_cast<sign_ctx *>(vctx);
  if (params == nullptr) return 1;
  if (const OSSL_PARAM *p = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_DIST_ID); p != nullptr) {
    const void *id = nullptr;
    size_t len = 0;
    if (!OSSL_PARAM_get_octet_string_ptr(p, &id, &len) && p->data_type == OSSL_PARAM_UTF8_STRING) {
      id = p->data;
      len = strlen(static_cast<const char *>(p->data));
    } else if (id == nullptr && len != 0) {
      return 0;
    }
    if (len > VORLU_TEE_SM2_ID_MAX_LEN || ctx->z_absorbed) {
      PROVIDER_ERROR(ctx->core, kReasonBadParameter, "distid of %zu bytes%s", len,
                     ctx->z_absorbed ? " set after the message began" : " is longer than 8191");
      return 0;
    }
    ctx->id.assign(static_cast<const uint8_t *>(id), static_cast<const uint8_t *>(id) + len);
  }
  if (const OSSL_PARAM *p = OSSL_PARAM_locate_const(params, OSSL_SIGNATURE_PARAM_DIGEST); p != nullptr) {
    const char *mdname = nullptr;
    if (!OSSL_PARAM_get_utf8_string_ptr(p, &mdname) || !is_sm3(mdname)) {
      PROVIDER_ERROR(ctx->core, kReasonBadParameter, "digest %s: SM2 signs with SM3 only", mdname ? mdname : "?");
      return 0;
    }
  }
  return 1;
}

const OSSL_PARAM *sig_settable_ctx_params(void *, void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_DIST_ID, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_DIGEST, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

// DER of the AlgorithmIdentifier SM2-with-SM3, without parameters.
std::vector<uint8_t> algorithm_id() {
  std::vector<uint8_t> der;
  X509_ALGOR *alg = X509_ALGOR_new();
  if (alg != nullptr && X509_ALGOR_set0(alg, OBJ_nid2obj(NID_SM2_with_SM3), V_ASN1_UNDEF, nullptr) == 1) {
    unsigned char *out = nullptr;
    const int len = i2d_X509_ALGOR(alg, &out);
    if (len > 0) der.assign(out, out + len);
    OPENSSL_free(out);
  }
  X509_ALGOR_free(alg);
  return der;
}

int sig_get_ctx_params(void *, OSSL_PARAM params[]) {
  if (OSSL_PARAM *p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_ALGORITHM_ID); p != nullptr) {
    const std::vector<uint8_t> der = algorithm_id();
    if (der.empty() || !OSSL_PARAM_set_octet_string(p, der.data(), der.size())) return 0;
  }
  if (OSSL_PARAM *p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_DIGEST); p != nullptr)
    if (!OSSL_PARAM_set_utf8_string(p, "SM3")) return 0;
  return 1;
}

const OSSL_PARAM *sig_gettable_ctx_params(void *, void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_octet_string(OSSL_SIGNATURE_PARAM_ALGORITHM_ID, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_DIGEST, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

// The held key of an operation's init, with its public half.
int take_key(sign_ctx *ctx, void *provkey, const OSSL_PARAM params[]) {
  const held_key *key = static_cast<const held_key *>(provkey);
  if (key == nullptr || key->name.empty() || !key->has_pub) {
    PROVIDER_ERROR(ctx->core, kReasonNoHeldKey, "the key is not a held key with its public half");
    return 0;
  }
  ctx->key = *key;
  return sig_set_ctx_params(ctx, params);
}

int sig_digest_sign_init(void *vctx, const char *mdname, void *provkey, const OSSL_PARAM params[]) {
  sign_ctx *ctx = static_cast<sign_ctx *>(vctx);
  if (!is_sm3(mdname)) {
    PROVIDER_ERROR(ctx->core, kReasonBadParameter, "digest %s: SM2 signs with SM3 only", mdname);
    return 0;
  }
  if (!take_key(ctx, provkey, params)) return 0;
  if (ctx->sm3 == nullptr) ctx->sm3 = EVP_MD_fetch(ctx->core->libctx, "SM3", nullptr);
  if (ctx->md == nullptr) ctx->md = EVP_MD_CTX_new();
  ctx->z_absorbed = false;
  return ctx->sm3 != nullptr && ctx->md != nullptr && EVP_DigestInit_ex2(ctx->md, ctx->sm3, nullptr) == 1;
}

// Z for the identifier and the key, absorbed before the first byte of M.
int absorb_z(sign_ctx *ctx) {
  if (ctx->z_absorbed) return 1;
  const std::array<uint8_t, 128> *curve = curve_constants();
  if (curve == nullptr) return 0;
  const size_t bits = ctx->id.size() * 8;
  const uint8_t entl[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  uint8_t z[32];
  unsigned int z_len = 0;
  EVP_MD_CTX *zmd = EVP_MD_CTX_new();
  const bool ok =
      zmd != nullptr && EVP_DigestInit_ex2(zmd, ctx->sm3, nullptr) == 1 &&
      EVP_DigestUpdate(zmd, entl, sizeof entl) == 1 && EVP_DigestUpdate(zmd, ctx->id.data(), ctx->id.size()) == 1 &&
      EVP_DigestUpdate(zmd, curve->data(), curve->size()) == 1 &&
      EVP_DigestUpdate(zmd, ctx->key.pub, sizeof ctx->key.pub) == 1 && EVP_DigestFinal_ex(zmd, z, &z_len) == 1 &&
      z_len == sizeof z && EVP_DigestUpdate(ctx->md, z, sizeof z) == 1;
  EVP_MD_CTX_free(zmd);
  ctx->z_absorbed = ok;
  return ok;
}

int sig_digest_sign_update(void *vctx, const unsigned char *data, size_t len) {
  sign_ctx *ctx = static_cast<sign_ctx *>(vctx);
  return ctx->md != nullptr && absorb_z(ctx) && EVP_DigestUpdate(ctx->md, data, len) == 1;
}

// r || s from the TEE over e, as DER into sig (sigsize bytes).
int sign_in_tee(sign_ctx *ctx, const uint8_t e[32], unsigned char *sig, size_t *siglen, size_t sigsize) {
  uint8_t rs[64];
  const VT_Result r =
      vorlu_tee_km_sm2_sign_digest(reinterpret_cast<const unsigned char *>(ctx->key.name.c_str()), e, rs);
  if (r != 0) {
    PROVIDER_ERROR(ctx->core, kReasonTeeSignFailed, "key '%s': TEE result 0x%08x", ctx->key.name.c_str(),
                   static_cast<unsigned>(r));
    return 0;
  }
  ECDSA_SIG *der_sig = ECDSA_SIG_new();
  BIGNUM *br = BN_bin2bn(rs, 32, nullptr), *bs = BN_bin2bn(rs + 32, 32, nullptr);
  if (der_sig == nullptr || br == nullptr || bs == nullptr || ECDSA_SIG_set0(der_sig, br, bs) != 1) {
    BN_free(br), BN_free(bs);
    ECDSA_SIG_free(der_sig);
    return 0;
  }
  unsigned char *der = nullptr;
  const int len = i2d_ECDSA_SIG(der_sig, &der);
  ECDSA_SIG_free(der_sig);
  const bool fits = len > 0 && static_cast<size_t>(len) <= sigsize;
  if (fits) {
    memcpy(sig, der, len);
    *siglen = len;
  }
  OPENSSL_free(der);
  return fits;
}

int sig_digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
  sign_ctx *ctx = static_cast<sign_ctx *>(vctx);
  if (sig == nullptr) {
    *siglen = kMaxSignatureSize;
    return 1;
  }
  uint8_t e[32];
  unsigned int e_len = 0;
  if (ctx->md == nullptr || !absorb_z(ctx) || EVP_DigestFinal_ex(ctx->md, e, &e_len) != 1 || e_len != sizeof e)
    return 0;
  ctx->z_absorbed = false;
  return sign_in_tee(ctx, e, sig, siglen, sigsize);
}

int sig_sign_init(void *vctx, void *provkey, const OSSL_PARAM params[]) {
  return take_key(static_cast<sign_ctx *>(vctx), provkey, params);
}

// tbs is e itself, 32 bytes.
int sig_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs, size_t tbslen) {
  sign_ctx *ctx = static_cast<sign_ctx *>(vctx);
  if (sig == nullptr) {
    *siglen = kMaxSignatureSize;
    return 1;
  }
  if (tbslen != 32) {
    PROVIDER_ERROR(ctx->core, kReasonBadParameter, "a digest of %zu bytes: SM3's are 32", tbslen);
    return 0;
  }
  return sign_in_tee(ctx, tbs, sig, siglen, sigsize);
}

}  // namespace

const OSSL_DISPATCH signature_functions[] = {
    dispatch_entry(OSSL_FUNC_SIGNATURE_NEWCTX, sig_newctx),
    dispatch_entry(OSSL_FUNC_SIGNATURE_FREECTX, sig_freectx),
    dispatch_entry(OSSL_FUNC_SIGNATURE_DUPCTX, sig_dupctx),
    dispatch_entry(OSSL_FUNC_SIGNATURE_SIGN_INIT, sig_sign_init),
    dispatch_entry(OSSL_FUNC_SIGNATURE_SIGN, sig_sign),
    dispatch_entry(OSSL_FUNC_SIGNATURE_DIGEST_SIGN_INIT, sig_digest_sign_init),
    dispatch_entry(OSSL_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE, sig_digest_sign_update),
    dispatch_entry(OSSL_FUNC_SIGNATURE_DIGEST_SIGN_FINAL, sig_digest_sign_final),
    dispatch_entry(OSSL_FUNC_SIGNATURE_GET_CTX_PARAMS, sig_get_ctx_params),
    dispatch_entry(OSSL_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, sig_gettable_ctx_params),
    dispatch_entry(OSSL_FUNC_SIGNATURE_SET_CTX_PARAMS, sig_set_ctx_params),
    dispatch_entry(OSSL_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, sig_settable_ctx_params),
    {0, nullptr},
};

}  // namespace vorlu_provider
