// The group law of sm2_point.h, every addition and doubling on every pair of
// a set of points chosen for their edges: the point at infinity in more than
// one Jacobian form, a point and the same point under another Z, a point and
// its opposite, G and -G, the two points with x = 0. Each result is made
// affine by OpenSSL's BIGNUM (not by the conversions under test) and
// compared with OpenSSL's EC_POINT_add and EC_POINT_dbl on NID_sm2, so the
// variants are checked against each other through one reference.
#include "ec_oracle.h"
#include "sm2_curve.h"
#include "sm2_point.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace oracle;

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kInfinity(64, 0);

Bytes be32(const BIGNUM *b)
{
  Bytes out(32);
  BN_bn2binpad(b, out.data(), 32);
  return out;
}

sm2_fe fe_of(const BIGNUM *v)
{
  sm2_fe r;
  EXPECT_EQ(sm2_fe_set_b32(&r, be32(v).data()), 1);
  return r;
}

Bn bn_of(const sm2_fe &a)
{
  uint8_t b[32];
  sm2_fe_get_b32(b, &a);
  return Bn(BN_bin2bn(b, 32, nullptr));
}

// One point of the set: its affine bytes (kInfinity for the point at
// infinity) and a Jacobian form of it.
struct Sample {
  std::string name;
  Bytes affine;
  sm2_jpoint jac;
};

class Sm2Point : public testing::Test {
protected:
  // (x z^2, y z^3, z) for the affine xy and a z below p, by BIGNUM.
  sm2_jpoint jacobian(const Bytes &xy, const BIGNUM *z) const
  {
    const BIGNUM *p = sm2().p.get();
    Bn x(BN_bin2bn(xy.data(), 32, nullptr)), y(BN_bin2bn(xy.data() + 32, 32, nullptr));
    Bn zz = bn_new(), zzz = bn_new();
    BN_mod_sqr(zz.get(), z, p, ec.ctx());
    BN_mod_mul(zzz.get(), zz.get(), z, p, ec.ctx());
    BN_mod_mul(x.get(), x.get(), zz.get(), p, ec.ctx());
    BN_mod_mul(y.get(), y.get(), zzz.get(), p, ec.ctx());
    return sm2_jpoint{ fe_of(x.get()), fe_of(y.get()), fe_of(z) };
  }

  Bn random_z()
  {
    Bn z = bn_le(rnd.digits(32));
    BN_nnmod(z.get(), z.get(), sm2().p.get(), ec.ctx());
    if (BN_is_zero(z.get()))
      BN_one(z.get());
    return z;
  }

  // The affine bytes of a Jacobian point: X / Z^2, Y / Z^3 by BIGNUM.
  Bytes affine_of(const sm2_jpoint &j) const
  {
    const BIGNUM *p = sm2().p.get();
    Bn x = bn_of(j.x), y = bn_of(j.y), z = bn_of(j.z);
    if (BN_is_zero(z.get()))
      return kInfinity;
    Bn zi = bn_new(), t = bn_new();
    BN_mod_inverse(zi.get(), z.get(), p, ec.ctx());
    BN_mod_sqr(t.get(), zi.get(), p, ec.ctx());
    BN_mod_mul(x.get(), x.get(), t.get(), p, ec.ctx());
    BN_mod_mul(t.get(), t.get(), zi.get(), p, ec.ctx());
    BN_mod_mul(y.get(), y.get(), t.get(), p, ec.ctx());
    Bytes out = be32(x.get()), yb = be32(y.get());
    out.insert(out.end(), yb.begin(), yb.end());
    return out;
  }

  Bytes affine_of(const sm2_apoint &a) const
  {
    Bytes out(64);
    sm2_point_to_bytes(out.data(), &a);
    return out;
  }

  sm2_apoint apoint_of(const Bytes &xy) const
  {
    sm2_apoint a;
    sm2_point_from_bytes(&a, xy.data());
    return a;
  }

  EcPoint ec_of(const Bytes &xy) const
  {
    if (xy == kInfinity) {
      EcPoint e(EC_POINT_new(ec.group()));
      EC_POINT_set_to_infinity(ec.group(), e.get());
      return e;
    }
    return ec.to_ec(xy);
  }

  // OpenSSL's a + b, a + a.
  Bytes sum(const Bytes &a, const Bytes &b) const
  {
    EcPoint r(EC_POINT_new(ec.group()));
    EC_POINT_add(ec.group(), r.get(), ec_of(a).get(), ec_of(b).get(), ec.ctx());
    return ec.to_bytes(r.get());
  }
  Bytes twice(const Bytes &a) const
  {
    EcPoint r(EC_POINT_new(ec.group()));
    EC_POINT_dbl(ec.group(), r.get(), ec_of(a).get(), ec.ctx());
    return ec.to_bytes(r.get());
  }

  // The set: every point in a form with Z = 1 and one with a random Z, and
  // the point at infinity as (1, 1, 0) and as random X and Y over Z = 0.
  std::vector<Sample> samples()
  {
    std::vector<std::pair<std::string, Bytes>> affine = {
      { "G", ec.mul(bn_word(1).get()) },
      { "-G", ec.mul(minus(1).get()) },
      { "2G", ec.mul(bn_word(2).get()) },
    };
    const std::vector<Bytes> x_zero = ec.x_zero_points();
    affine.push_back({ "(0, y)", x_zero[0] });
    affine.push_back({ "(0, -y)", x_zero[1] });
    for (int i = 0; i < 3; i++) {
      Bn k = bn_le(rnd.digits(32));
      BN_nnmod(k.get(), k.get(), sm2().n.get(), ec.ctx());
      Bn minus_k = bn_new();
      BN_sub(minus_k.get(), sm2().n.get(), k.get());
      affine.push_back({ "P" + std::to_string(i), ec.mul(k.get()) });
      affine.push_back({ "-P" + std::to_string(i), ec.mul(minus_k.get()) });
    }
    std::vector<Sample> out;
    Bn one = bn_word(1);
    for (const auto &[name, xy] : affine) {
      out.push_back({ name, xy, jacobian(xy, one.get()) });
      out.push_back({ name + "'", xy, jacobian(xy, random_z().get()) });
    }
    sm2_jpoint inf;
    sm2_fe_set_int(&inf.x, 1);
    sm2_fe_set_int(&inf.y, 1);
    sm2_fe_clear(&inf.z);
    out.push_back({ "O", kInfinity, inf });
    inf.x = fe_of(random_z().get());
    inf.y = fe_of(random_z().get());
    out.push_back({ "O'", kInfinity, inf });
    return out;
  }

  Bn minus(unsigned long v) const
  {
    Bn r(BN_dup(sm2().n.get()));
    BN_sub_word(r.get(), v);
    return r;
  }

  Ec ec;
  Random rnd{ 1103 };
};

TEST_F(Sm2Point, EveryAdditionAndDoublingMatchesOpenSsl)
{
  const std::vector<Sample> set = samples();
  for (const Sample &a : set) {
    const std::string at = a.name;
    const Bytes doubled = twice(a.affine);
    sm2_jpoint r, in_place = a.jac;
    sm2_jpoint_double(&r, &a.jac);
    EXPECT_EQ(affine_of(r), doubled) << "double " << at;
    sm2_jpoint_double(&in_place, &in_place);
    EXPECT_EQ(affine_of(in_place), doubled) << "double in place " << at;

    for (const Sample &b : set) {
      const std::string pair = a.name + " + " + b.name;
      const Bytes expected = sum(a.affine, b.affine);
      const bool a_inf = a.affine == kInfinity, b_inf = b.affine == kInfinity;
      // Equal finite points: the incomplete additions give the point at
      // infinity, as their contract says.
      const Bytes incomplete = (!a_inf && a.affine == b.affine) ? kInfinity : expected;

      sm2_jpoint_add(&r, &a.jac, &b.jac);
      EXPECT_EQ(affine_of(r), incomplete) << "add " << pair;
      sm2_jpoint_add_var(&r, &a.jac, &b.jac);
      EXPECT_EQ(affine_of(r), expected) << "add_var " << pair;

      if (b_inf)
        continue;  // no affine form
      const sm2_apoint q = apoint_of(b.affine);
      sm2_jpoint_add_affine(&r, &a.jac, &q);
      EXPECT_EQ(affine_of(r), incomplete) << "add_affine " << pair;
      sm2_jpoint_add_affine_var(&r, &a.jac, &q);
      EXPECT_EQ(affine_of(r), expected) << "add_affine_var " << pair;
      in_place = a.jac;
      sm2_jpoint_add_affine_var(&in_place, &in_place, &q);
      EXPECT_EQ(affine_of(in_place), expected) << "add_affine_var in place " << pair;
      EXPECT_EQ(sm2_jpoint_equal_affine(&a.jac, &q), !a_inf && a.affine == b.affine) << "equal_affine " << pair;
    }
  }
}

TEST_F(Sm2Point, ConversionsToAndFromAffine)
{
  const std::vector<Sample> set = samples();
  for (const Sample &s : set) {
    const int finite = s.affine != kInfinity;
    for (auto convert : { sm2_jpoint_to_affine, sm2_jpoint_to_affine_var }) {
      sm2_apoint a;
      EXPECT_EQ(convert(&a, &s.jac), finite) << s.name;
      EXPECT_EQ(affine_of(a), s.affine) << s.name;  // (0, 0) for infinity
    }
    if (finite) {
      const sm2_apoint a = apoint_of(s.affine);
      sm2_jpoint j;
      sm2_jpoint_from_affine(&j, &a);
      EXPECT_EQ(affine_of(j), s.affine) << s.name;
      EXPECT_TRUE(BN_is_one(bn_of(j.z).get())) << s.name;
    }
  }

  // The batches, over the whole set (infinity in the middle and at the end)
  // and over a single point.
  std::vector<sm2_jpoint> jac;
  for (const Sample &s : set)
    jac.push_back(s.jac);
  using Batch = void (*)(sm2_apoint *, int8_t *, const sm2_jpoint *, sm2_fe *, int);
  for (Batch convert : { sm2_jpoint_batch_to_affine, sm2_jpoint_batch_to_affine_var }) {
    for (size_t count : { set.size(), size_t{ 1 } }) {
      std::vector<sm2_apoint> out(count);
      std::vector<int8_t> infinity(count, 7);
      std::vector<sm2_fe> scratch(count);
      convert(out.data(), infinity.data(), jac.data(), scratch.data(), (int)count);
      for (size_t i = 0; i < count; i++) {
        EXPECT_EQ(infinity[i], set[i].affine == kInfinity) << set[i].name;
        EXPECT_EQ(affine_of(out[i]), set[i].affine) << set[i].name;
      }
    }
  }
}

TEST_F(Sm2Point, ConditionalMovesTakeTheFlag)
{
  const std::vector<Sample> set = samples();
  // G with Z = 1, and P0 with a random Z.
  const Sample &p = set[0], &q = set[11];
  ASSERT_EQ(p.name, "G");
  ASSERT_EQ(q.name, "P0'");
  for (int flag : { 0, 1 }) {
    sm2_jpoint j = p.jac;
    sm2_jpoint_cmov(&j, &q.jac, flag);
    EXPECT_EQ(affine_of(j), flag ? q.affine : p.affine) << flag;
    EXPECT_EQ(sm2_fe_equal(&j.z, flag ? &q.jac.z : &p.jac.z), 1) << flag;
    sm2_apoint a = apoint_of(p.affine);
    const sm2_apoint b = apoint_of(q.affine);
    sm2_apoint_cmov(&a, &b, flag);
    EXPECT_EQ(affine_of(a), flag ? q.affine : p.affine) << flag;
  }
}

}  // namespace
