// The SM2 prime field (sm2_fe.h) against OpenSSL BIGNUM, in the limb form
// this build selects.
#include "arith_oracle.h"

using namespace arith;

namespace {

class Sm2Fe : public ::testing::Test, public Oracle<sm2_fe> {};

TEST_F(Sm2Fe, SetB32ReducesAndReportsValuesOfPOrMore)
{
  struct Case {
    Bn in;
    int below;
  };
  std::vector<Case> cases;
  cases.push_back({ oracle::bn_word(0), 1 });
  cases.push_back({ m_plus(-1), 1 });
  cases.push_back({ m_plus(0), 0 });
  cases.push_back({ m_plus(1), 0 });
  cases.push_back({ power_of_two(256, -1), 0 });
  for (Bn &r : randoms(3, 50))
    cases.push_back({ std::move(r), 1 });
  for (const Case &c : cases) {
    sm2_fe r;
    Bytes in = bytes_of(c.in.get());
    EXPECT_EQ(sm2_fe_set_b32(&r, in.data()), c.below) << hex(c.in.get());
    EXPECT_EQ(BN_cmp(bn(r).get(), mod(c.in.get()).get()), 0) << hex(c.in.get());
  }
}

TEST_F(Sm2Fe, ConstantsMatchTheirBytes)
{
  // p - 1 and the generator's x, as read-only tables write them.
  const sm2_fe p_minus_1 =
      SM2_FE_CONST(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFE);
  const sm2_fe gx =
      SM2_FE_CONST(0x32C4AE2C, 0x1F198119, 0x5F990446, 0x6A39C994, 0x8FE30BBF, 0xF2660BE1, 0x715A4589, 0x334C74C7);
  EXPECT_EQ(BN_cmp(bn(p_minus_1).get(), m_plus(-1).get()), 0);
  EXPECT_EQ(BN_cmp(bn(gx).get(), oracle::sm2().gx.get()), 0);
  sm2_fe one;
  sm2_fe_set_int(&one, 1);
  sm2_fe sum;
  sm2_fe_add(&sum, &p_minus_1, &one);
  EXPECT_EQ(sm2_fe_is_zero(&sum), 1);
}

TEST_F(Sm2Fe, BinaryOperations)
{
  check_binary_ops(
      { { "add", sm2_fe_add, BN_mod_add }, { "sub", sm2_fe_sub, BN_mod_sub }, { "mul", sm2_fe_mul, BN_mod_mul } });
}

TEST_F(Sm2Fe, UnaryOperations)
{
  check_unary_ops({ { "sqr", sm2_fe_sqr, bn_sqr },
                    { "negate", sm2_fe_negate, bn_negate },
                    { "half", sm2_fe_half, bn_half },
                    { "inv", sm2_fe_inv, bn_inverse_or_zero },
                    { "inv_var", sm2_fe_inv_var, bn_inverse_or_zero } });
}

// The element holds a R mod p (R = 2^256) for its value a. The value whose
// form is w is w R^-1 mod p: with w over the edge values, the forms meet the
// limb and carry corners of the reduction themselves (0, 1, p - 1, 2^255,
// 2^256 - p, words of all ones...), which edge values of a alone would not
// reach.
TEST_F(Sm2Fe, OperationsOnElementsWhoseFormsLieAtTheCorners)
{
  Bn r_inverse(BN_new()), r = mod(power_of_two(256).get());
  ASSERT_NE(BN_mod_inverse(r_inverse.get(), r.get(), m, ctx.get()), nullptr);
  std::vector<Bn> values;
  for (const Bn &w : edges()) {
    Bn a(BN_new());
    ASSERT_EQ(BN_mod_mul(a.get(), w.get(), r_inverse.get(), m, ctx.get()), 1);
    values.push_back(std::move(a));
  }
  const std::vector<std::tuple<const char *, Binary, BnBinary>> binary = { { "add", sm2_fe_add, BN_mod_add },
                                                                           { "sub", sm2_fe_sub, BN_mod_sub },
                                                                           { "mul", sm2_fe_mul, BN_mod_mul } };
  const std::vector<std::tuple<const char *, Unary, BnUnary>> unary = { { "sqr", sm2_fe_sqr, bn_sqr },
                                                                        { "negate", sm2_fe_negate, bn_negate },
                                                                        { "half", sm2_fe_half, bn_half } };
  for (const Bn &a : values) {
    for (auto [name, ours, oracle] : unary)
      ASSERT_NO_FATAL_FAILURE(check(name, ours, oracle, a.get()));
    for (const Bn &b : values)
      for (auto [name, ours, oracle] : binary)
        ASSERT_NO_FATAL_FAILURE(check(name, ours, oracle, a.get(), b.get()));
  }
}

TEST_F(Sm2Fe, MulIntBySmallAndLargeFactors)
{
  std::vector<Bn> values = edges();
  for (uint32_t k : { 0u, 1u, 2u, 3u, 4u, 8u, 0x10001u, 0xFFFFFFFFu }) {
    for (const Bn &a : values) {
      Bn want(BN_new());
      BN_mod_mul(want.get(), a.get(), oracle::bn_word(k).get(), m, ctx.get());
      sm2_fe x = element(a.get());
      sm2_fe_mul_int(&x, &x, k);
      ASSERT_EQ(BN_cmp(bn(x).get(), want.get()), 0) << hex(a.get()) << " * " << k;
    }
  }
}

TEST_F(Sm2Fe, PredicatesAndConditionalMove)
{
  std::vector<Bn> values = edges();
  for (const Bn &a : values) {
    sm2_fe x = element(a.get());
    EXPECT_EQ(sm2_fe_is_zero(&x), BN_is_zero(a.get()) ? 1 : 0) << hex(a.get());
    EXPECT_EQ(sm2_fe_is_odd(&x), BN_is_odd(a.get()) ? 1 : 0) << hex(a.get());
    for (const Bn &b : values) {
      sm2_fe y = element(b.get());
      EXPECT_EQ(sm2_fe_equal(&x, &y), BN_cmp(a.get(), b.get()) == 0 ? 1 : 0);
      for (int flag : { 0, 1 }) {
        sm2_fe r = x;
        sm2_fe_cmov(&r, &y, flag);
        EXPECT_EQ(BN_cmp(bn(r).get(), flag ? b.get() : a.get()), 0);
      }
    }
  }
}

TEST_F(Sm2Fe, InverseOfPowersOfTwoAndManyRandoms)
{
  check_inverse(sm2_fe_inv);
  check_inverse(sm2_fe_inv_var);
}

}  // namespace
