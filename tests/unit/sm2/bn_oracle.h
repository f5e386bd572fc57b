// OpenSSL BIGNUM as the reference for the 256-bit arithmetic: conversions
// between little-endian digit arrays and BIGNUM, and the SM2 group's constants
// as OpenSSL knows them.
#ifndef TESTS_UNIT_BN_ORACLE_H
#define TESTS_UNIT_BN_ORACLE_H

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace oracle {

struct BnFree {
  void operator()(BIGNUM *b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

struct CtxFree {
  void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;

struct GroupFree {
  void operator()(EC_GROUP *g) const { EC_GROUP_free(g); }
};
using Group = std::unique_ptr<EC_GROUP, GroupFree>;

using Digits = std::vector<uint8_t>;  // little-endian digits

inline Bn bn_new()
{
  return Bn(BN_new());
}

inline Bn bn_le(const uint8_t *digits, size_t len)
{
  return Bn(BN_lebin2bn(digits, (int)len, nullptr));
}
inline Bn bn_le(const Digits &d)
{
  return bn_le(d.data(), d.size());
}

inline Bn bn_hex(const char *hex)
{
  BIGNUM *b = nullptr;
  if (BN_hex2bn(&b, hex) == 0)
    throw std::runtime_error("bad hex");
  return Bn(b);
}

inline Bn bn_word(unsigned long w)
{
  Bn b = bn_new();
  BN_set_word(b.get(), w);
  return b;
}

// The value as len little-endian digits; throws when it does not fit.
inline Digits le(const BIGNUM *b, size_t len = 32)
{
  Digits out(len);
  if (BN_bn2lebinpad(b, out.data(), (int)len) < 0)
    throw std::runtime_error("value does not fit");
  return out;
}
inline Digits le(const Bn &b, size_t len = 32)
{
  return le(b.get(), len);
}

inline Digits to_digits(const uint8_t *p, size_t len)
{
  return Digits(p, p + len);
}

inline Group sm2_group()
{
  return Group(EC_GROUP_new_by_curve_name(NID_sm2));
}

// p, a, b and n of SM2 from OpenSSL's own curve table.
struct Sm2Constants {
  Bn p = bn_new(), a = bn_new(), b = bn_new(), n = bn_new(), gx = bn_new(), gy = bn_new();
  Sm2Constants()
  {
    Group g = sm2_group();
    EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), nullptr);
    BN_copy(n.get(), EC_GROUP_get0_order(g.get()));
    EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), gx.get(), gy.get(), nullptr);
  }
};

inline const Sm2Constants &sm2()
{
  static const Sm2Constants c;
  return c;
}

// Deterministic pseudo-random digits, so a failure reproduces.
class Random {
public:
  explicit Random(uint32_t seed) : gen_(seed) {}
  Digits digits(size_t len)
  {
    Digits d(len);
    for (auto &x : d)
      x = (uint8_t)gen_();
    return d;
  }
  uint32_t below(uint32_t bound) { return gen_() % bound; }

private:
  std::mt19937 gen_;
};

}  // namespace oracle

#endif
