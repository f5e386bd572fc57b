// OpenSSL's EC arithmetic on NID_sm2 as the reference for the curve code.
// Points are 64 bytes, x then y big-endian, as the SM2 modules take them;
// 64 zero bytes stand for the point at infinity.
#ifndef TESTS_UNIT_SM2_EC_ORACLE_H
#define TESTS_UNIT_SM2_EC_ORACLE_H

#include "bn_oracle.h"

#include <openssl/ec.h>

#include <vector>

namespace oracle {

struct PointFree {
  void operator()(EC_POINT *p) const { EC_POINT_free(p); }
};
using EcPoint = std::unique_ptr<EC_POINT, PointFree>;

class Ec {
public:
  using Bytes = std::vector<uint8_t>;

  Ec() : group_(sm2_group()), ctx_(BN_CTX_new()) {}

  // k * P (P = G when null).
  Bytes mul(const BIGNUM *k, const Bytes *base = nullptr) const
  {
    EcPoint r(EC_POINT_new(group_.get()));
    if (base == nullptr) {
      EC_POINT_mul(group_.get(), r.get(), k, nullptr, nullptr, ctx_.get());
    } else {
      EcPoint b = to_ec(*base);
      EC_POINT_mul(group_.get(), r.get(), nullptr, b.get(), k, ctx_.get());
    }
    return to_bytes(r.get());
  }

  // s G + t P.
  Bytes mul2(const BIGNUM *s, const BIGNUM *t, const Bytes &p) const
  {
    EcPoint r(EC_POINT_new(group_.get()));
    EcPoint b = to_ec(p);
    EC_POINT_mul(group_.get(), r.get(), s, b.get(), t, ctx_.get());
    return to_bytes(r.get());
  }

  EcPoint to_ec(const Bytes &xy) const
  {
    EcPoint e(EC_POINT_new(group_.get()));
    Bn x(BN_bin2bn(xy.data(), 32, nullptr)), y(BN_bin2bn(xy.data() + 32, 32, nullptr));
    if (!EC_POINT_set_affine_coordinates(group_.get(), e.get(), x.get(), y.get(), ctx_.get()))
      throw std::runtime_error("point not on the curve");
    return e;
  }

  Bytes to_bytes(const EC_POINT *e) const
  {
    Bytes out(64, 0);
    if (EC_POINT_is_at_infinity(group_.get(), e))
      return out;
    Bn x = bn_new(), y = bn_new();
    EC_POINT_get_affine_coordinates(group_.get(), e, x.get(), y.get(), ctx_.get());
    BN_bn2binpad(x.get(), out.data(), 32);
    BN_bn2binpad(y.get(), out.data() + 32, 32);
    return out;
  }

  // The two curve points with x = 0: (0, sqrt(b)) and (0, -sqrt(b)).
  std::vector<Bytes> x_zero_points() const
  {
    const Sm2Constants &c = sm2();
    Bn y = bn_new();
    BN_mod_sqrt(y.get(), c.b.get(), c.p.get(), ctx_.get());
    std::vector<Bytes> out;
    for (int sign = 0; sign < 2; sign++) {
      Bytes xy(64, 0);
      BN_bn2binpad(y.get(), xy.data() + 32, 32);
      out.push_back(xy);
      BN_sub(y.get(), c.p.get(), y.get());
    }
    return out;
  }

  const EC_GROUP *group() const { return group_.get(); }
  BN_CTX *ctx() const { return ctx_.get(); }

private:
  Group group_;
  BnCtx ctx_;
};

}  // namespace oracle

#endif  // TESTS_UNIT_SM2_EC_ORACLE_H
