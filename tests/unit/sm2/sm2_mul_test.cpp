// The fixed-base table and the three scalar multiplications against
// OpenSSL's EC arithmetic on NID_sm2.
#include "ec_oracle.h"
#include "sm2_base_table.h"
#include "sm2_curve.h"
#include "sm2_mul.h"
#include "teesim_ta_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace oracle;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes be32(const BIGNUM *b)
{
  Bytes out(32);
  BN_bn2binpad(b, out.data(), 32);
  return out;
}

Bytes bytes_of(const sm2_apoint &p)
{
  Bytes out(64);
  sm2_point_to_bytes(out.data(), &p);
  return out;
}

sm2_apoint point_of(const Bytes &xy)
{
  sm2_apoint p;
  sm2_point_from_bytes(&p, xy.data());
  return p;
}

sm2_scalar scalar_of(const BIGNUM *k)
{
  sm2_scalar s;
  Bytes b = be32(k);
  sm2_scalar_set_b32(&s, b.data(), NULL);
  return s;
}

Bn n_minus(unsigned long d)
{
  Bn r(BN_dup(sm2().n.get()));
  BN_sub_word(r.get(), d);
  return r;
}

// The ends of the range, the halves around (n - 1) / 2 (where the base
// multiplication switches to n - k), window edges and powers of two.
std::vector<std::pair<std::string, Bn>> named_scalars()
{
  std::vector<std::pair<std::string, Bn>> out;
  for (unsigned long w : { 1ul, 2ul, 7ul, 8ul, 9ul, 15ul, 16ul, 17ul })
    out.emplace_back(std::to_string(w), bn_word(w));
  out.emplace_back("n - 1", n_minus(1));
  out.emplace_back("n - 2", n_minus(2));
  out.emplace_back("n - 6", n_minus(6));  // k P: the last round of the signed digits doubles
  out.emplace_back("n - 8", n_minus(8));
  Bn half = n_minus(1);
  BN_rshift1(half.get(), half.get());
  Bn above(BN_dup(half.get()));
  BN_add_word(above.get(), 1);
  out.emplace_back("(n - 1) / 2", std::move(half));
  out.emplace_back("(n + 1) / 2", std::move(above));
  for (int bit : { 4, 127, 224, 252, 255 }) {
    Bn b = bn_new();
    BN_set_bit(b.get(), bit);
    out.emplace_back("2^" + std::to_string(bit), std::move(b));
  }
  Bn eights = bn_new();  // every digit 8: the signed recoding carries throughout
  for (int i = 0; i < 63; i++)
    BN_set_bit(eights.get(), 4 * i + 3);
  out.emplace_back("0x0888...8", std::move(eights));
  return out;
}

// s G + t p from sm2_mul_base_point_var, made affine; its result.
int combined(sm2_apoint *r, const sm2_scalar *s, const sm2_scalar *t, const sm2_apoint *p)
{
  sm2_jpoint j;
  const int result = sm2_mul_base_point_var(&j, s, t, p);
  sm2_jpoint_to_affine_var(r, &j);
  return result;
}

class Sm2Mul : public ::testing::Test {
protected:
  Ec ec;
  Bn random_below_n()
  {
    Bn k = bn_new();
    BN_rand_range(k.get(), sm2().n.get());
    return k;
  }
};

TEST_F(Sm2Mul, BaseTableHoldsOpenSslsMultiplesOfG)
{
  for (int i = 0; i < SM2_BASE_TABLE_ROWS; i++)
    for (int j = 0; j < SM2_BASE_TABLE_ENTRIES; j++) {
      Bn k = bn_word((unsigned long)j + 1);
      BN_lshift(k.get(), k.get(), 4 * i);
      ASSERT_EQ(bytes_of(sm2_base_table[i][j]), ec.mul(k.get())) << "row " << i << " entry " << j;
    }
  for (int j = 0; j < SM2_BASE_ODD_MULTIPLES; j++)
    ASSERT_EQ(bytes_of(sm2_base_odd_multiples[j]), ec.mul(bn_word(2ul * j + 1).get())) << "odd multiple " << j;
}

TEST_F(Sm2Mul, BaseMultiplicationMatchesOpenSsl)
{
  sm2_apoint r;
  for (auto &[name, k] : named_scalars()) {
    sm2_scalar s = scalar_of(k.get());
    EXPECT_EQ(sm2_mul_base(&r, &s), 1) << name;
    EXPECT_EQ(bytes_of(r), ec.mul(k.get())) << name;
  }
  for (int i = 0; i < 200; i++) {
    Bn k = random_below_n();
    sm2_scalar s = scalar_of(k.get());
    ASSERT_EQ(sm2_mul_base(&r, &s), 1);
    ASSERT_EQ(bytes_of(r), ec.mul(k.get())) << BN_bn2hex(k.get());
  }
}

TEST_F(Sm2Mul, PointMultiplicationMatchesOpenSsl)
{
  std::vector<Bytes> points = { ec.mul(bn_word(1).get()), ec.mul(n_minus(1).get()) };
  for (const Bytes &p : ec.x_zero_points())
    points.push_back(p);
  for (int i = 0; i < 4; i++)
    points.push_back(ec.mul(random_below_n().get()));

  for (const Bytes &pt : points) {
    sm2_apoint p = point_of(pt), r;
    auto check = [&](const BIGNUM *k, const std::string &name) {
      sm2_scalar s = scalar_of(k);
      EXPECT_EQ(sm2_mul_point(&r, &p, &s), 1) << name;
      EXPECT_EQ(bytes_of(r), ec.mul(k, &pt)) << name;
    };
    for (auto &[name, k] : named_scalars())
      check(k.get(), name);
    for (int i = 0; i < 10; i++)
      check(random_below_n().get(), "random");
  }
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
}

TEST_F(Sm2Mul, ResultMayBeThePoint)
{
  Bytes pt = ec.mul(bn_word(11).get());
  sm2_apoint p = point_of(pt);
  sm2_scalar s = scalar_of(bn_word(5).get());
  ASSERT_EQ(sm2_mul_point(&p, &p, &s), 1);
  EXPECT_EQ(bytes_of(p), ec.mul(bn_word(55).get()));
}

TEST_F(Sm2Mul, ZeroGivesThePointAtInfinity)
{
  sm2_scalar zero = scalar_of(bn_word(0).get());
  sm2_apoint r, g = point_of(ec.mul(bn_word(1).get()));
  EXPECT_EQ(sm2_mul_base(&r, &zero), 0);
  EXPECT_EQ(bytes_of(r), Bytes(64, 0));
  EXPECT_EQ(sm2_mul_point(&r, &g, &zero), 0);
  EXPECT_EQ(bytes_of(r), Bytes(64, 0));
  EXPECT_EQ(combined(&r, &zero, &zero, &g), 0);
  EXPECT_EQ(bytes_of(r), Bytes(64, 0));
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
}

TEST_F(Sm2Mul, PointMultiplicationReportsAnExhaustedHeap)
{
  teesim_heap_init(256);  // less than the window table
  sm2_apoint p = point_of(ec.mul(bn_word(7).get())), r;
  sm2_scalar k = scalar_of(bn_word(3).get());
  EXPECT_EQ(sm2_mul_point(&r, &p, &k), SM2_NO_MEMORY);
  EXPECT_EQ(bytes_of(r), Bytes(64, 0));
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
  teesim_heap_init(32768);
  EXPECT_EQ(sm2_mul_point(&r, &p, &k), 1);
  EXPECT_EQ(bytes_of(r), ec.mul(bn_word(21).get()));
}

TEST_F(Sm2Mul, CombinedMultiplicationMatchesOpenSsl)
{
  const Sm2Constants &c = sm2();
  for (int i = 0; i < 60; i++) {
    Bn s = random_below_n(), t = random_below_n(), q = random_below_n();
    // Q = G and Q = -G make s G + t Q a sum of two multiples of G; one case
    // cancels to the point at infinity, one doubles (s G = t Q).
    if (i % 10 == 0)
      q = bn_word(1);
    if (i % 10 == 1)
      q = n_minus(1);
    if (i == 2 || i == 3) {
      BN_mod_mul(s.get(), t.get(), q.get(), c.n.get(), ec.ctx());
      if (i == 2)
        BN_mod_sub(s.get(), c.n.get(), s.get(), c.n.get(), ec.ctx());
    }
    if (i == 4)
      s = bn_word(0);  // t Q alone
    if (i == 5)
      t = bn_word(0);  // s G alone
    Bytes qb = ec.mul(q.get());
    sm2_scalar ss = scalar_of(s.get()), ts = scalar_of(t.get());
    sm2_apoint qp = point_of(qb), r;
    Bytes expected = ec.mul2(s.get(), t.get(), qb);
    EXPECT_EQ(combined(&r, &ss, &ts, &qp), expected != Bytes(64, 0) ? 1 : 0) << "case " << i;
    EXPECT_EQ(bytes_of(r), expected) << "case " << i;
  }
  for (const Bytes &xz : ec.x_zero_points()) {
    Bn s = random_below_n(), t = random_below_n();
    sm2_scalar ss = scalar_of(s.get()), ts = scalar_of(t.get());
    sm2_apoint qp = point_of(xz), r;
    EXPECT_EQ(combined(&r, &ss, &ts, &qp), 1);
    EXPECT_EQ(bytes_of(r), ec.mul2(s.get(), t.get(), xz));
  }
}

// Both conversions (constant and variable time). Doubling an affine point
// gives a Jacobian one with Z != 1, so the shared inversion has real factors
// to peel off; an entry at infinity in the middle must neither spoil its
// neighbours nor come out as a point.
TEST_F(Sm2Mul, BatchToAffineMatchesOpenSsl)
{
  const int count = 7;
  const int at_infinity = 3;
  std::vector<sm2_jpoint> jac(count);
  std::vector<Bytes> expected(count);
  for (int i = 0; i < count; i++) {
    Bn k = random_below_n();
    sm2_apoint a = point_of(ec.mul(k.get()));
    sm2_jpoint j;
    sm2_jpoint_from_affine(&j, &a);
    sm2_jpoint_double(&jac[i], &j);
    Bn twice = bn_new();
    BN_mod_add(twice.get(), k.get(), k.get(), sm2().n.get(), ec.ctx());
    expected[i] = ec.mul(twice.get());
  }
  sm2_fe_clear(&jac[at_infinity].z);
  expected[at_infinity] = Bytes(64, 0);

  using Convert = void (*)(sm2_apoint *, int8_t *, const sm2_jpoint *, sm2_fe *, int);
  for (Convert convert : { sm2_jpoint_batch_to_affine, sm2_jpoint_batch_to_affine_var }) {
    std::vector<sm2_apoint> affine(count);
    std::vector<sm2_fe> scratch(count);
    int8_t infinity[count];
    convert(affine.data(), infinity, jac.data(), scratch.data(), count);
    for (int i = 0; i < count; i++) {
      EXPECT_EQ(infinity[i], i == at_infinity ? 1 : 0) << "entry " << i;
      EXPECT_EQ(bytes_of(affine[i]), expected[i]) << "entry " << i;
    }
  }
}

}  // namespace
