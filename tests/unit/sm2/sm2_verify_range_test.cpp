// Verification's range check on r and s: a signature is refused when r or s
// lies outside [1, n - 1], even where the same value reduced modulo n would
// satisfy the verification equation. The signatures here are valid ones with
// r and s small enough that r + n and s + n still fit 32 bytes, so that
// nothing but the range check tells (r + n, s) or (r, s + n) from (r, s).
#include "ec_oracle.h"
#include "evp_oracle.h"
#include "sm2_sign.h"

#include <gtest/gtest.h>

using namespace oracle;

namespace {

// A public key, digest and signature (r, s) that satisfy the verification
// equation, built by OpenSSL's arithmetic for the given r and s: for a
// random R = u G, t = r + s and P = t^-1 (u - s) G give s G + t P = R, and
// e = r - x(R) mod n makes (e + x(R)) mod n = r.
struct Verifiable {
  Bytes pub, e, r, s;
};

Verifiable verifiable(const Ec &ec, const BIGNUM *r, const BIGNUM *s, Random &rnd)
{
  const Sm2Constants &c = sm2();
  Bn u = bn_le(rnd.digits(32)), t = bn_new(), t_inv = bn_new(), d = bn_new(), x = bn_new(), e = bn_new();
  BN_nnmod(u.get(), u.get(), c.n.get(), ec.ctx());
  BN_add(t.get(), r, s);
  BN_mod_inverse(t_inv.get(), t.get(), c.n.get(), ec.ctx());
  BN_mod_sub(d.get(), u.get(), s, c.n.get(), ec.ctx());
  BN_mod_mul(d.get(), d.get(), t_inv.get(), c.n.get(), ec.ctx());
  Bytes big_r = ec.mul(u.get());
  BN_bin2bn(big_r.data(), 32, x.get());
  BN_mod_sub(e.get(), r, x.get(), c.n.get(), ec.ctx());
  Verifiable v{ ec.mul(d.get()), be32(e.get()), be32(r), be32(s) };
  // The equation as OpenSSL computes it, so the case rests on no code here.
  EXPECT_EQ(ec.mul2(s, t.get(), v.pub), big_r);
  return v;
}

// The big-endian 32 bytes of v + n; v + n must stay below 2^256.
Bytes plus_n(const Bytes &v)
{
  Bn sum(BN_bin2bn(v.data(), 32, nullptr));
  BN_add(sum.get(), sum.get(), sm2().n.get());
  EXPECT_LE(BN_num_bytes(sum.get()), 32);
  return be32(sum.get());
}

Bytes concat(const Bytes &a, const Bytes &b)
{
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(Sm2VerifyRange, ValuesAtOrAboveNAreRefusedWhereTheirResidueVerifies)
{
  Ec ec;
  Random rnd(32918);
  for (int round = 0; round < 8; round++) {
    // Below 2^224 < 2^256 - n, so that r + n and s + n fit 32 bytes.
    Bn r = bn_le(rnd.digits(28)), s = bn_le(rnd.digits(28));
    const Verifiable v = verifiable(ec, r.get(), s.get(), rnd);
    ASSERT_EQ(sm2_verify_core(v.pub.data(), v.e.data(), concat(v.r, v.s).data()), 1) << "round " << round;
    struct Case {
      const char *name;
      Bytes sig;
    } cases[] = {
      { "(r + n, s)", concat(plus_n(v.r), v.s) },
      { "(r, s + n)", concat(v.r, plus_n(v.s)) },
      { "(r + n, s + n)", concat(plus_n(v.r), plus_n(v.s)) },
    };
    for (const Case &k : cases)
      EXPECT_EQ(sm2_verify_core(v.pub.data(), v.e.data(), k.sig.data()), 0) << k.name << ", round " << round;
  }
}

}  // namespace
