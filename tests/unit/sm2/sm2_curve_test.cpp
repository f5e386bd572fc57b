// The SM2 curve's constants, point conversions and on-curve test against
// OpenSSL's NID_sm2.
#include "ec_oracle.h"
#include "sm2_curve.h"

#include <gtest/gtest.h>

#include <vector>

using namespace oracle;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char *kNotOnCurve = "not on curve: y^2 == x^3 + ax + b\n";

Bytes be32(const BIGNUM *b)
{
  Bytes out(32);
  BN_bn2binpad(b, out.data(), 32);
  return out;
}

sm2_apoint point_of(const Bytes &xy)
{
  sm2_apoint p;
  sm2_point_from_bytes(&p, xy.data());
  return p;
}

int on_curve(const Bytes &xy, std::string *trace)
{
  sm2_apoint p = point_of(xy);
  testing::internal::CaptureStderr();
  int r = sm2_point_on_curve_var(&p);
  *trace = testing::internal::GetCapturedStderr();
  return r;
}

TEST(Sm2Curve, ConstantsAreOpenSslsSm2Curve)
{
  const Sm2Constants &c = sm2();
  const BIGNUM *expected[] = { c.a.get(), c.b.get(), c.gx.get(), c.gy.get() };
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(Bytes(sm2_curve_a_b_g + 32 * i, sm2_curve_a_b_g + 32 * i + 32), be32(expected[i])) << i;
}

TEST(Sm2Curve, PointBytesAreZeroOnlyForAllZeroBytes)
{
  Bytes p(64, 0);
  EXPECT_EQ(sm2_point_bytes_are_zero(p.data()), 1);
  for (size_t i : { 0u, 31u, 32u, 63u }) {
    Bytes q = p;
    q[i] = 1;
    EXPECT_EQ(sm2_point_bytes_are_zero(q.data()), 0) << i;
  }
}

TEST(Sm2Curve, ConversionsRoundTripAndReduceModuloP)
{
  Ec ec;
  Bytes g = ec.mul(bn_word(1).get()), out(64);
  sm2_apoint p = point_of(g);
  sm2_point_to_bytes(out.data(), &p);
  EXPECT_EQ(out, g);
  // x + p and y + p, where they fit 32 bytes, read as x and y.
  const Sm2Constants &c = sm2();
  Bytes big(64, 0xff);  // 2^256 - 1 = p + (2^224 + 2^96 - 2^64)
  Bn r = bn_new(), all = bn_new();
  BN_set_bit(all.get(), 256);
  BN_sub_word(all.get(), 1);
  BN_sub(r.get(), all.get(), c.p.get());
  p = point_of(big);
  sm2_point_to_bytes(out.data(), &p);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), be32(r.get()));
  EXPECT_EQ(Bytes(out.begin() + 32, out.end()), be32(r.get()));
}

TEST(Sm2Curve, OnCurveTestAndItsTraceLine)
{
  Ec ec;
  std::string trace;
  Bytes g = ec.mul(bn_word(1).get());
  EXPECT_EQ(on_curve(g, &trace), 1);
  EXPECT_EQ(trace, "");
  for (const Bytes &p : ec.x_zero_points()) {
    EXPECT_EQ(on_curve(p, &trace), 1);
    EXPECT_EQ(trace, "");
  }
  Bytes off = g;
  off[63] ^= 1;  // Gy + 1: Gy is even
  Bytes one_zero(64, 0);
  one_zero[31] = 1;
  for (const Bytes &p : { off, Bytes(64, 0), one_zero }) {
    EXPECT_EQ(on_curve(p, &trace), 0);
    EXPECT_EQ(trace, kNotOnCurve);
  }
  Random rnd(3);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(on_curve(ec.mul(bn_le(rnd.digits(32)).get()), &trace), 1);
  }
}

}  // namespace
