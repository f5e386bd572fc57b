// SM2 verification under libFuzzer, against OpenSSL's (EVP_PKEY SM2, SM3,
// the empty distinguishing identifier).
//
// One input is one verification: a public key, a message and a signature,
// each of a kind the input chooses. Keys: derived from a private scalar
// (on the curve), arbitrary x and y, a derived key with one bit flipped,
// (x, 0) (the points that the doubling formula sends to infinity), and a
// small x with the curve's y for it, written as x or as x + p. Signatures:
// arbitrary r and s, valid ones made by our signer or by OpenSSL, those
// with one byte changed, edge values of r and s, and probes r = e + x(s G)
// for a small s, which pass exactly when t P vanishes (never for a point
// of the curve, whose order is n). OpenSSL refuses to load a key off the
// curve or with a coordinate of p or more; for such a key the verdict must
// be "invalid". Any other disagreement, or a heap block of the SM2 code that
// outlives the call, aborts.
//
// Layout, read from the front (missing bytes read as zero): key kind,
// signature kind, the key's bytes, the message length (two bytes, big-endian,
// up to max_message) and the message, then the signature's bytes.
#include <stdint.h>
#include <stdlib.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "sm2_sign.h"
#include "teesim_ta_core.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr size_t max_message = 512;

template <typename T, void (*F)(T *)>
struct deleter {
  void operator()(T *p) const { F(p); }
};
using bn_ptr = std::unique_ptr<BIGNUM, deleter<BIGNUM, BN_free>>;
using point_ptr = std::unique_ptr<EC_POINT, deleter<EC_POINT, EC_POINT_free>>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, deleter<EVP_PKEY, EVP_PKEY_free>>;
using pctx_ptr = std::unique_ptr<EVP_PKEY_CTX, deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using mdctx_ptr = std::unique_ptr<EVP_MD_CTX, deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// The input, read from the front; past its end every byte is zero.
class reader {
 public:
  reader(const uint8_t *data, size_t size) : p_(data), left_(size) {}
  uint8_t byte() {
    if (left_ == 0) return 0;
    --left_;
    return *p_++;
  }
  bytes take(size_t n) {
    bytes out(n);
    for (uint8_t &b : out) b = byte();
    return out;
  }

 private:
  const uint8_t *p_;
  size_t left_;
};

// The SM2 group and its constants, made once.
struct curve {
  EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *n = BN_new(), *gx = BN_new(), *gy = BN_new();
  curve() {
    EC_GROUP_get_curve(group, p, a, b, ctx);
    BN_copy(n, EC_GROUP_get0_order(group));
    EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), gx, gy, ctx);
  }
};

const curve &sm2() {
  static const curve c;
  return c;
}

[[noreturn]] void fail(const char *what, const bytes &pub, const bytes &msg, const bytes &sig) {
  std::fprintf(stderr, "sm2 verify fuzz: %s\n  pub ", what);
  for (uint8_t b : pub) std::fprintf(stderr, "%02x", b);
  std::fprintf(stderr, "\n  msg of %zu bytes\n  sig ", msg.size());
  for (uint8_t b : sig) std::fprintf(stderr, "%02x", b);
  std::fprintf(stderr, "\n");
  abort();
}

bytes be32(const BIGNUM *v) {
  bytes out(32);
  BN_bn2binpad(v, out.data(), 32);
  return out;
}

bn_ptr bn_of(const uint8_t *be, size_t len = 32) { return bn_ptr(BN_bin2bn(be, static_cast<int>(len), nullptr)); }

// x || y of an affine point, 64 zero bytes for the point at infinity.
bytes point_bytes(const EC_POINT *pt) {
  const curve &c = sm2();
  bytes out(64, 0);
  if (EC_POINT_is_at_infinity(c.group, pt)) return out;
  bn_ptr x(BN_new()), y(BN_new());
  EC_POINT_get_affine_coordinates(c.group, pt, x.get(), y.get(), c.ctx);
  bytes xb = be32(x.get()), yb = be32(y.get());
  std::copy(xb.begin(), xb.end(), out.begin());
  std::copy(yb.begin(), yb.end(), out.begin() + 32);
  return out;
}

// k G for k as given (OpenSSL reduces it).
bytes base_multiple(const BIGNUM *k) {
  const curve &c = sm2();
  point_ptr r(EC_POINT_new(c.group));
  EC_POINT_mul(c.group, r.get(), k, nullptr, nullptr, c.ctx);
  return point_bytes(r.get());
}

// A private key in [1, n - 2] from 32 input bytes (both signers take it).
bytes private_key(const bytes &raw) {
  const curve &c = sm2();
  bn_ptr d = bn_of(raw.data()), range(BN_dup(c.n));
  BN_sub_word(range.get(), 2);
  BN_nnmod(d.get(), d.get(), range.get(), c.ctx);
  BN_add_word(d.get(), 1);
  return be32(d.get());
}

struct key {
  bytes pub;
  bytes priv;  // empty when the key has no private scalar
};

// (v, y) with y^2 = v^3 + a v + b when that is a square (y = 0 otherwise),
// y of the parity asked; x written as v + p when asked, which still fits.
bytes small_x_point(uint16_t v, bool odd_y, bool add_p) {
  const curve &c = sm2();
  bn_ptr x(BN_new()), rhs(BN_new()), t(BN_new()), y(BN_new());
  BN_set_word(x.get(), v);
  BN_mod_sqr(rhs.get(), x.get(), c.p, c.ctx);
  BN_mod_add(rhs.get(), rhs.get(), c.a, c.p, c.ctx);
  BN_mod_mul(rhs.get(), rhs.get(), x.get(), c.p, c.ctx);
  BN_mod_add(rhs.get(), rhs.get(), c.b, c.p, c.ctx);
  if (BN_mod_sqrt(y.get(), rhs.get(), c.p, c.ctx) == nullptr) BN_zero(y.get());
  if (!BN_is_zero(y.get()) && BN_is_odd(y.get()) != odd_y) BN_sub(y.get(), c.p, y.get());
  if (add_p) BN_add(x.get(), x.get(), c.p);
  bytes out = be32(x.get()), yb = be32(y.get());
  out.insert(out.end(), yb.begin(), yb.end());
  return out;
}

key read_key(reader &in, uint8_t kind) {
  switch (kind % 5) {
    case 0: {  // on the curve, from a private scalar
      bytes d = private_key(in.take(32));
      return {base_multiple(bn_of(d.data()).get()), d};
    }
    case 1:  // arbitrary
      return {in.take(64), {}};
    case 2: {  // on the curve, then one bit flipped
      bytes d = private_key(in.take(32));
      bytes pub = base_multiple(bn_of(d.data()).get());
      const unsigned bit = (in.byte() << 8 | in.byte()) % 512;
      pub[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      return {pub, d};
    }
    case 3: {  // (x, 0)
      bytes pub = in.take(32);
      pub.resize(64, 0);
      return {pub, {}};
    }
    default: {  // small x
      const uint16_t v = static_cast<uint16_t>(in.byte() << 8 | in.byte());
      const uint8_t flags = in.byte();
      return {small_x_point(v, flags & 1, flags & 2), {}};
    }
  }
}

// e = SM3(SM3(ENTL || a || b || Gx || Gy || pub) || msg), empty identity.
bytes openssl_e(const bytes &pub, const bytes &msg) {
  const curve &c = sm2();
  bytes z_input = {0x00, 0x00};
  for (const BIGNUM *v : {c.a, c.b, c.gx, c.gy}) {
    bytes vb = be32(v);
    z_input.insert(z_input.end(), vb.begin(), vb.end());
  }
  z_input.insert(z_input.end(), pub.begin(), pub.end());
  bytes e_input(32);
  unsigned int len = 0;
  EVP_Digest(z_input.data(), z_input.size(), e_input.data(), &len, EVP_sm3(), nullptr);
  e_input.insert(e_input.end(), msg.begin(), msg.end());
  bytes e(32);
  EVP_Digest(e_input.data(), e_input.size(), e.data(), &len, EVP_sm3(), nullptr);
  return e;
}

// The key as OpenSSL loads it: null when it refuses (off the curve, a
// coordinate of p or more, the point at infinity).
pkey_ptr openssl_key(const bytes &pub, const bytes &priv) {
  bytes point = {0x04};
  point.insert(point.end(), pub.begin(), pub.end());
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  bn_ptr d(priv.empty() ? nullptr : bn_of(priv.data()).release());
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, SN_sm2, 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  if (d) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d.get());
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
  pctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY *k = nullptr;
  if (EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &k, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1)
    k = nullptr;
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return pkey_ptr(k);
}

// A digest-sign or digest-verify context with SM3 and the empty identifier.
mdctx_ptr digest_ctx(EVP_PKEY *k, bool sign) {
  mdctx_ptr md(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  const int rc = sign ? EVP_DigestSignInit_ex(md.get(), &pctx, "SM3", nullptr, nullptr, k, nullptr)
                      : EVP_DigestVerifyInit_ex(md.get(), &pctx, "SM3", nullptr, nullptr, k, nullptr);
  if (rc != 1 || EVP_PKEY_CTX_set1_id(pctx, "", 0) != 1) return nullptr;
  return md;
}

bool openssl_valid(const bytes &pub, const bytes &msg, const bytes &sig) {
  pkey_ptr k = openssl_key(pub, {});
  if (!k) return false;
  mdctx_ptr md = digest_ctx(k.get(), false);
  ECDSA_SIG *s = ECDSA_SIG_new();
  ECDSA_SIG_set0(s, bn_of(sig.data()).release(), bn_of(sig.data() + 32).release());
  unsigned char *der = nullptr;
  const int der_len = i2d_ECDSA_SIG(s, &der);
  const bool valid = md && der_len > 0 && EVP_DigestVerify(md.get(), der, der_len, msg.data(), msg.size()) == 1;
  OPENSSL_free(der);
  ECDSA_SIG_free(s);
  return valid;
}

// r || s by OpenSSL, or 64 zero bytes when it does not sign.
bytes openssl_signature(const bytes &priv, const bytes &msg) {
  bytes out(64, 0);
  pkey_ptr k = openssl_key(base_multiple(bn_of(priv.data()).get()), priv);
  mdctx_ptr md = k ? digest_ctx(k.get(), true) : nullptr;
  unsigned char der[80];
  size_t der_len = sizeof der;
  if (!md || EVP_DigestSign(md.get(), der, &der_len, msg.data(), msg.size()) != 1) return out;
  const unsigned char *p = der;
  ECDSA_SIG *s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len));
  if (s != nullptr) {
    BN_bn2binpad(ECDSA_SIG_get0_r(s), out.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(s), out.data() + 32, 32);
  }
  ECDSA_SIG_free(s);
  return out;
}

// r || s by our signer with the nonce k, or 64 zero bytes when it refuses.
bytes our_signature(const bytes &priv, const bytes &k, const bytes &msg) {
  bytes out(64, 0);  // left as it is by a refusal
  sm2_sign_message(out.data(), msg.data(), static_cast<int32_t>(msg.size()), "", 1, priv.data(), k.data());
  return out;
}

// r = e + x(s G) mod n for the small s: s G + t P = s G when t P vanishes.
bytes small_s_probe(const bytes &pub, const bytes &msg, unsigned s) {
  const curve &c = sm2();
  bn_ptr sn(BN_new()), r(BN_new());
  BN_set_word(sn.get(), s);
  bytes sg = base_multiple(sn.get());
  bytes e = openssl_e(pub, msg);
  BN_mod_add(r.get(), bn_of(e.data()).get(), bn_of(sg.data()).get(), c.n, c.ctx);
  bytes sig = be32(r.get()), sb = be32(sn.get());
  sig.insert(sig.end(), sb.begin(), sb.end());
  return sig;
}

// r and s each one of 0, 1, n - 1, n, n + 1, 2^256 - 1 or input bytes, or
// s = -r mod n.
bytes edge_signature(reader &in) {
  const curve &c = sm2();
  bytes sig;
  for (int half = 0; half < 2; ++half) {
    const uint8_t pick = in.byte();
    bn_ptr v(BN_new());
    // clang-format off
    switch (pick % 8) {
      case 0: BN_zero(v.get()); break;
      case 1: BN_one(v.get()); break;
      case 2: BN_copy(v.get(), c.n); BN_sub_word(v.get(), 1); break;
      case 3: BN_copy(v.get(), c.n); break;
      case 4: BN_copy(v.get(), c.n); BN_add_word(v.get(), 1); break;
      case 5: BN_set_bit(v.get(), 256); BN_sub_word(v.get(), 1); break;
      case 6: v = bn_of(in.take(32).data()); break;
      default:
        if (half == 1) // s = -r mod n: r + s = 0 mod n
          BN_mod_sub(v.get(), c.n, bn_of(sig.data()).get(), c.n, c.ctx);
        else
          v = bn_of(in.take(32).data());
    }
    // clang-format on
    bytes vb = be32(v.get());
    sig.insert(sig.end(), vb.begin(), vb.end());
  }
  return sig;
}

bytes read_signature(reader &in, uint8_t kind, const key &k, const bytes &msg) {
  const auto signer_key = [&] { return k.priv.empty() ? private_key(in.take(32)) : k.priv; };
  switch (kind % 6) {
    case 0: return in.take(64);
    case 1: {
      const bytes d = signer_key();
      return our_signature(d, in.take(32), msg);
    }
    case 2: return openssl_signature(signer_key(), msg);
    case 3: {
      const bytes d = signer_key();
      bytes sig = our_signature(d, in.take(32), msg);
      const uint8_t at = in.byte() % 64, flip = in.byte();
      sig[at] ^= flip == 0 ? 1 : flip;
      return sig;
    }
    case 4: return small_s_probe(k.pub, msg, 1u + in.byte());
    default: return edge_signature(in);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  teesim_heap_init(TEESIM_DEFAULT_DATA_SIZE);
  sm2();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reader in(data, size);
  const uint8_t key_kind = in.byte(), sig_kind = in.byte();
  const key k = read_key(in, key_kind);
  const size_t msg_len = (in.byte() << 8 | in.byte()) % (max_message + 1);
  const bytes msg = in.take(msg_len);
  const bytes sig = read_signature(in, sig_kind, k, msg);

  const bool expected = openssl_valid(k.pub, msg, sig);
  const int ours = sm2_verify_message(sig.data(), msg.data(), static_cast<int32_t>(msg.size()), "", 1, k.pub.data());
  if (teesim_heap_live_blocks() != 0) fail("a heap block outlived the verification", k.pub, msg, sig);
  if (ours != (expected ? 1 : 0))
    fail(expected ? "OpenSSL accepts, ours refuses" : "ours accepts, OpenSSL refuses (or does not load the key)", k.pub,
         msg, sig);
  return 0;
}
