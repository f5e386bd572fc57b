#include "encoding.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "hex.h"
#include "tool_error.h"

namespace {

template <auto free_fn>
struct Deleter {
  template <typename T>
  void operator()(T *p) const {
    free_fn(p);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using OctetsPtr = std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING_free>>;

[[noreturn]] void fail(std::string_view what, const std::string &reason) {
  ERR_clear_error();
  throw ToolError(std::string(what) + ": " + reason);
}

// Writes a BIGNUM as exactly 32 big-endian bytes; false when it is longer.
bool bn_to_32(const BIGNUM *bn, uint8_t *out) {
  return !BN_is_negative(bn) && BN_num_bytes(bn) <= 32 && BN_bn2binpad(bn, out, 32) == 32;
}

PkeyPtr make_pkey(const Sm2PrivateKey *priv, const Sm2PublicKey &pub) {
  uint8_t point[65];
  point[0] = 0x04;  // uncompressed point marker
  std::memcpy(point + 1, pub.data(), pub.size());
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  BnPtr d(priv ? BN_bin2bn(priv->data(), 32, nullptr) : nullptr);
  if (!bld || (priv && !d) || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_sm2, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) ||
      (d && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get())))
    fail("SM2 key", "out of memory");
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, SN_sm2, nullptr));
  EVP_PKEY *pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    fail("SM2 key", "the public key is not a point on the SM2 curve");
  return PkeyPtr(pkey);
}

Bytes bio_contents(BIO *bio) {
  char *data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return Bytes(data, data + len);
}

Bytes encode_pkey(EVP_PKEY *pkey, bool with_private, Encoding encoding) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  int ok = 0;
  if (bio) {
    if (with_private) {
      ok = encoding == Encoding::pem ? PEM_write_bio_PrivateKey(bio.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr)
                                     : i2d_PKCS8PrivateKey_bio(bio.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
      ok = encoding == Encoding::pem ? PEM_write_bio_PUBKEY(bio.get(), pkey) : i2d_PUBKEY_bio(bio.get(), pkey);
    }
  }
  if (!ok) fail("SM2 key", "OpenSSL could not encode the key");
  return bio_contents(bio.get());
}

Bytes hex_line(std::span<const uint8_t> bytes) {
  std::string text = to_hex(bytes) + "\n";
  return Bytes(text.begin(), text.end());
}

Sm2PublicKey derive_public_key(const Sm2PrivateKey &priv, std::string_view what) {
  GroupPtr group(EC_GROUP_new_by_curve_name(NID_sm2));
  BnCtxPtr bnctx(BN_CTX_new());
  BnPtr d(BN_bin2bn(priv.data(), 32, nullptr));
  BnPtr x(BN_new()), y(BN_new());
  if (!group || !bnctx || !d || !x || !y) fail(what, "out of memory");
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0)
    fail(what, "the private key is out of range for SM2");
  PointPtr point(EC_POINT_new(group.get()));
  Sm2PublicKey pub;
  if (!point || !EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, bnctx.get()) ||
      !EC_POINT_get_affine_coordinates(group.get(), point.get(), x.get(), y.get(), bnctx.get()) ||
      !bn_to_32(x.get(), pub.data()) || !bn_to_32(y.get(), pub.data() + 32))
    fail(what, "cannot derive the public key");
  return pub;
}

Sm2Key key_from_pkey(EVP_PKEY *pkey, std::string_view what) {
  char group[64] = {0};
  if (!EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) ||
      std::strcmp(group, SN_sm2) != 0)
    fail(what, "not an SM2 key");
  Sm2Key key;
  BIGNUM *raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &raw)) {
    BnPtr d(raw);
    Sm2PrivateKey priv;
    if (!bn_to_32(d.get(), priv.data())) fail(what, "the private key is out of range for SM2");
    key.priv = priv;
  }
  BIGNUM *raw_x = nullptr, *raw_y = nullptr;
  int have_x = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_X, &raw_x);
  int have_y = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_Y, &raw_y);
  BnPtr x(raw_x), y(raw_y);
  if (have_x && have_y) {
    if (!bn_to_32(x.get(), key.pub.data()) || !bn_to_32(y.get(), key.pub.data() + 32)) fail(what, "bad public key");
    // A file may carry any point beside its private key; as for hex pairs,
    // only the key's own public key is taken.
    if (key.priv && derive_public_key(*key.priv, what) != key.pub)
      fail(what, "the public key does not belong to the private key");
  } else if (key.priv) {
    key.pub = derive_public_key(*key.priv, what);
  } else {
    fail(what, "the key has no public part");
  }
  return key;
}

// Refuses encrypted PEM files instead of prompting for a pass phrase.
int no_passphrase(char *, int, int, void *) { return 0; }

PkeyPtr parse_pem(std::span<const uint8_t> file) {
  BioPtr bio(BIO_new_mem_buf(file.data(), static_cast<int>(file.size())));
  if (!bio) return nullptr;
  std::string_view text(reinterpret_cast<const char *>(file.data()), file.size());
  // A file with both blocks (as `sm2 keygen --format pem` writes without
  // --pubout) is read for its private key.
  bool has_private = text.find("PRIVATE KEY-----") != std::string_view::npos;
  return PkeyPtr(has_private ? PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr)
                             : PEM_read_bio_PUBKEY(bio.get(), nullptr, no_passphrase, nullptr));
}

PkeyPtr parse_der(std::span<const uint8_t> file) {
  const long len = static_cast<long>(file.size());
  const unsigned char *p = file.data();
  PkeyPtr pkey(d2i_PUBKEY(nullptr, &p, len));
  if (pkey && p == file.data() + file.size()) return pkey;
  p = file.data();
  pkey.reset(d2i_AutoPrivateKey(nullptr, &p, len));
  if (pkey && p == file.data() + file.size()) return pkey;
  return nullptr;
}

Sm2Key key_from_hex(std::span<const uint8_t> file, std::string_view what) {
  Bytes raw = from_hex(std::string_view(reinterpret_cast<const char *>(file.data()), file.size()), what);
  Sm2Key key;
  if (raw.size() == 32 || raw.size() == 96) {
    Sm2PrivateKey priv;
    std::memcpy(priv.data(), raw.data(), 32);
    key.priv = priv;
    key.pub = derive_public_key(priv, what);
    // A pair must be a matching pair: signing sends both halves.
    if (raw.size() == 96 && std::memcmp(key.pub.data(), raw.data() + 32, 64) != 0)
      fail(what, "the public key does not belong to the private key");
  } else if (raw.size() == 64 || (raw.size() == 65 && raw[0] == 0x04)) {
    std::memcpy(key.pub.data(), raw.data() + (raw.size() - 64), 64);
    make_pkey(nullptr, key.pub);  // refuses a point off the curve
  } else {
    fail(what, "hex key of " + std::to_string(raw.size()) +
                   " bytes (expected 32 private, 64 public or 96 private then public)");
  }
  return key;
}

// Appends a DER element (tag, length, contents) made by OpenSSL's i2d_*.
template <typename T, int (*i2d)(const T *, unsigned char **)>
void append_der(Bytes &out, const T *item) {
  int len = i2d(item, nullptr);
  if (len <= 0) fail("ciphertext", "OpenSSL could not encode it");
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(len));
  unsigned char *p = out.data() + at;
  i2d(item, &p);
}

void append_integer(Bytes &out, const uint8_t *be32) {
  BnPtr bn(BN_bin2bn(be32, 32, nullptr));
  IntegerPtr integer(bn ? BN_to_ASN1_INTEGER(bn.get(), nullptr) : nullptr);
  if (!integer) fail("ciphertext", "out of memory");
  append_der<ASN1_INTEGER, i2d_ASN1_INTEGER>(out, integer.get());
}

void append_octets(Bytes &out, const uint8_t *data, size_t len) {
  OctetsPtr octets(ASN1_OCTET_STRING_new());
  if (!octets || !ASN1_OCTET_STRING_set(octets.get(), data, static_cast<int>(len))) fail("ciphertext", "out of memory");
  append_der<ASN1_OCTET_STRING, i2d_ASN1_OCTET_STRING>(out, octets.get());
}

Bytes ciphertext_to_der(std::span<const uint8_t> raw) {
  if (raw.size() < 96) fail("ciphertext", "shorter than C1 || C3");
  Bytes body;
  append_integer(body, raw.data());
  append_integer(body, raw.data() + 32);
  append_octets(body, raw.data() + 64, 32);
  append_octets(body, raw.data() + 96, raw.size() - 96);
  int total = ASN1_object_size(1, static_cast<int>(body.size()), V_ASN1_SEQUENCE);
  Bytes out(static_cast<size_t>(total));
  unsigned char *p = out.data();
  ASN1_put_object(&p, 1, static_cast<int>(body.size()), V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  std::memcpy(p, body.data(), body.size());
  return out;
}

// Where the contents of a DER SEQUENCE that fills der begin; null when der
// is not one.
const unsigned char *sequence_contents(std::span<const uint8_t> der) {
  const unsigned char *p = der.data();
  long body_len = 0;
  int tag = 0, cls = 0;
  int flags = ASN1_get_object(&p, &body_len, &tag, &cls, static_cast<long>(der.size()));
  if ((flags & 0x80) || !(flags & V_ASN1_CONSTRUCTED) || tag != V_ASN1_SEQUENCE || cls != V_ASN1_UNIVERSAL ||
      p + body_len != der.data() + der.size())
    return nullptr;
  return p;
}

Bytes ciphertext_from_der(std::span<const uint8_t> der, std::string_view what) {
  const unsigned char *p = sequence_contents(der);
  const unsigned char *end = der.data() + der.size();
  if (p == nullptr) fail(what, "not a DER SM2 ciphertext (SEQUENCE expected)");
  Bytes raw(96);
  for (int i = 0; i < 2; ++i) {
    IntegerPtr coordinate(d2i_ASN1_INTEGER(nullptr, &p, end - p));
    BnPtr bn(coordinate ? ASN1_INTEGER_to_BN(coordinate.get(), nullptr) : nullptr);
    if (!bn || !bn_to_32(bn.get(), raw.data() + 32 * i)) fail(what, "bad C1 point in the DER ciphertext");
  }
  OctetsPtr c3(d2i_ASN1_OCTET_STRING(nullptr, &p, end - p));
  if (!c3 || ASN1_STRING_length(c3.get()) != 32) fail(what, "bad C3 hash in the DER ciphertext");
  std::memcpy(raw.data() + 64, ASN1_STRING_get0_data(c3.get()), 32);
  OctetsPtr c2(d2i_ASN1_OCTET_STRING(nullptr, &p, end - p));
  if (!c2 || p != end) fail(what, "bad C2 in the DER ciphertext");
  const uint8_t *c2_data = ASN1_STRING_get0_data(c2.get());
  raw.insert(raw.end(), c2_data, c2_data + ASN1_STRING_length(c2.get()));
  return raw;
}

}  // namespace

Bytes encode_public_key(const Sm2PublicKey &pub, Encoding encoding) {
  if (encoding == Encoding::hex) return hex_line(pub);
  PkeyPtr pkey = make_pkey(nullptr, pub);
  return encode_pkey(pkey.get(), false, encoding);
}

Bytes encode_private_key(const Sm2PrivateKey &priv, const Sm2PublicKey &pub, Encoding encoding) {
  if (encoding == Encoding::hex) return hex_line(priv);
  PkeyPtr pkey = make_pkey(&priv, pub);
  return encode_pkey(pkey.get(), true, encoding);
}

Sm2Key decode_key(std::span<const uint8_t> file, std::string_view what) {
  std::string_view text(reinterpret_cast<const char *>(file.data()), file.size());
  if (text.find("-----BEGIN ") != std::string_view::npos) {
    PkeyPtr pkey = parse_pem(file);
    if (!pkey && text.find("ENCRYPTED") != std::string_view::npos)
      fail(what, "encrypted PEM keys are not supported (decrypt it first: openssl pkey -in FILE -out PLAIN)");
    if (!pkey) fail(what, "damaged PEM key (its base64 or the key inside does not read)");
    return key_from_pkey(pkey.get(), what);
  }
  if (looks_like_hex(file)) return key_from_hex(file, what);
  PkeyPtr pkey = parse_der(file);
  if (!pkey) fail(what, "not a key (expected PEM, DER or hex)");
  return key_from_pkey(pkey.get(), what);
}

Bytes encode_signature(const Sm2Signature &sig, Encoding encoding) {
  if (encoding == Encoding::hex) return hex_line(sig);
  if (encoding == Encoding::pem) fail("signature", "PEM is not a signature format; use hex or der");
  SigPtr der_sig(ECDSA_SIG_new());
  BIGNUM *r = BN_bin2bn(sig.data(), 32, nullptr);
  BIGNUM *s = BN_bin2bn(sig.data() + 32, 32, nullptr);
  if (!der_sig || !r || !s || !ECDSA_SIG_set0(der_sig.get(), r, s)) {
    BN_free(r);
    BN_free(s);
    fail("signature", "out of memory");
  }
  Bytes out;
  append_der<ECDSA_SIG, i2d_ECDSA_SIG>(out, der_sig.get());
  return out;
}

Sm2Signature decode_signature(std::span<const uint8_t> file, std::string_view what) {
  Sm2Signature sig;
  if (looks_like_hex(file)) {
    Bytes raw = from_hex(std::string_view(reinterpret_cast<const char *>(file.data()), file.size()), what);
    if (raw.size() != sig.size())
      fail(what, "hex signature of " + std::to_string(raw.size()) + " bytes (expected 64: r then s)");
    std::memcpy(sig.data(), raw.data(), sig.size());
    return sig;
  }
  const unsigned char *p = file.data();
  SigPtr der_sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(file.size())));
  if (!der_sig || p != file.data() + file.size()) fail(what, "not a signature (expected DER or hex)");
  if (!bn_to_32(ECDSA_SIG_get0_r(der_sig.get()), sig.data()) ||
      !bn_to_32(ECDSA_SIG_get0_s(der_sig.get()), sig.data() + 32))
    fail(what, "signature values longer than 32 bytes");
  return sig;
}

Bytes encode_ciphertext(std::span<const uint8_t> raw, CipherEncoding encoding) {
  switch (encoding) {
    case CipherEncoding::raw: return Bytes(raw.begin(), raw.end());
    case CipherEncoding::hex: return hex_line(raw);
    case CipherEncoding::der: return ciphertext_to_der(raw);
  }
  return {};
}

Bytes recognise_ciphertext(std::span<const uint8_t> input, std::string_view what) {
  if (sequence_contents(input) != nullptr) return ciphertext_from_der(input, what);
  if (looks_like_hex(input)) return decode_ciphertext(input, CipherEncoding::hex, what);
  return Bytes(input.begin(), input.end());
}

Bytes decode_ciphertext(std::span<const uint8_t> input, CipherEncoding encoding, std::string_view what) {
  switch (encoding) {
    case CipherEncoding::raw: return Bytes(input.begin(), input.end());
    case CipherEncoding::hex:
      return from_hex(std::string_view(reinterpret_cast<const char *>(input.data()), input.size()), what);
    case CipherEncoding::der: return ciphertext_from_der(input, what);
  }
  return {};
}
