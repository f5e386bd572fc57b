// Scalars modulo the SM2 order (sm2_scalar.h) against OpenSSL BIGNUM, in the
// limb form this build selects.
#include "arith_oracle.h"

using namespace arith;

namespace {

class Sm2Scalar : public ::testing::Test, public Oracle<sm2_scalar> {};

TEST_F(Sm2Scalar, SetB32ReducesAndReportsOverflow)
{
  struct Case {
    Bn in;
    int overflow;
  };
  std::vector<Case> cases;
  cases.push_back({ oracle::bn_word(0), 0 });
  cases.push_back({ m_plus(-1), 0 });
  cases.push_back({ m_plus(0), 1 });
  cases.push_back({ m_plus(1), 1 });
  cases.push_back({ power_of_two(256, -1), 1 });
  cases.push_back({ Bn(BN_dup(oracle::sm2().p.get())), 1 });  // p lies between n and 2^256
  for (Bn &r : randoms(3, 50))
    cases.push_back({ std::move(r), 0 });
  for (const Case &c : cases) {
    Bytes in = bytes_of(c.in.get());
    sm2_scalar r;
    int overflow = -1;
    sm2_scalar_set_b32(&r, in.data(), &overflow);
    EXPECT_EQ(overflow, c.overflow) << hex(c.in.get());
    EXPECT_EQ(BN_cmp(bn(r).get(), mod(c.in.get()).get()), 0) << hex(c.in.get());
    sm2_scalar without_flag;
    sm2_scalar_set_b32(&without_flag, in.data(), nullptr);
    EXPECT_EQ(sm2_scalar_equal(&r, &without_flag), 1);
  }
}

TEST_F(Sm2Scalar, BinaryOperations)
{
  check_binary_ops({ { "add", sm2_scalar_add, BN_mod_add },
                     { "sub", sm2_scalar_sub, BN_mod_sub },
                     { "mul", sm2_scalar_mul, BN_mod_mul } });
}

void negate_in_place(sm2_scalar *r, const sm2_scalar *a)
{
  *r = *a;
  sm2_scalar_cond_negate(r, 1);
}
void keep_in_place(sm2_scalar *r, const sm2_scalar *a)
{
  *r = *a;
  sm2_scalar_cond_negate(r, 0);
}
void bn_copy(BIGNUM *r, const BIGNUM *a, const BIGNUM *, BN_CTX *)
{
  BN_copy(r, a);
}

TEST_F(Sm2Scalar, UnaryOperations)
{
  check_unary_ops({ { "negate", sm2_scalar_negate, bn_negate },
                    { "cond_negate 1", negate_in_place, bn_negate },
                    { "cond_negate 0", keep_in_place, bn_copy },
                    { "inv", sm2_scalar_inv, bn_inverse_or_zero } });
}

TEST_F(Sm2Scalar, PredicatesAndConditionalMove)
{
  std::vector<Bn> values = edges();
  for (const Bn &a : values) {
    sm2_scalar x = element(a.get());
    EXPECT_EQ(sm2_scalar_is_zero(&x), BN_is_zero(a.get()) ? 1 : 0) << hex(a.get());
    EXPECT_EQ(sm2_scalar_is_even(&x), BN_is_odd(a.get()) ? 0 : 1) << hex(a.get());
    for (const Bn &b : values) {
      sm2_scalar y = element(b.get());
      EXPECT_EQ(sm2_scalar_equal(&x, &y), BN_cmp(a.get(), b.get()) == 0 ? 1 : 0);
      for (int flag : { 0, 1 }) {
        sm2_scalar r = x;
        sm2_scalar_cmov(&r, &y, flag);
        EXPECT_EQ(BN_cmp(bn(r).get(), flag ? b.get() : a.get()), 0);
      }
    }
  }
}

TEST_F(Sm2Scalar, GetBitsAtEveryOffsetAndWidth)
{
  std::vector<Bn> values = randoms(21, 8);
  values.push_back(m_plus(-1));
  for (const Bn &a : values) {
    sm2_scalar x = element(a.get());
    for (unsigned count = 1; count <= 32; count++)
      for (unsigned offset = 0; offset + count <= 256; offset++) {
        uint32_t want = 0;
        for (unsigned i = 0; i < count; i++)
          want |= (uint32_t)BN_is_bit_set(a.get(), (int)(offset + i)) << i;
        ASSERT_EQ(sm2_scalar_get_bits(&x, offset, count), want) << hex(a.get()) << " bits " << offset << "+" << count;
      }
  }
}

TEST_F(Sm2Scalar, WnafSumsToTheScalarWithSpacedOddDigits)
{
  std::vector<Bn> values = edges();
  for (Bn &r : randoms(22, 100))
    values.push_back(std::move(r));
  for (int w = 2; w <= 8; w++) {
    for (const Bn &a : values) {
      sm2_scalar x = element(a.get());
      int8_t wnaf[257];
      int len = sm2_scalar_wnaf_var(wnaf, &x, w);
      ASSERT_GE(len, 0);
      ASSERT_LE(len, 257);
      Bn sum(BN_new()), term(BN_new());
      int last = 1000;  // the position of the previous nonzero digit, from the top
      for (int i = 256; i >= 0; i--) {
        int d = wnaf[i];
        if (i >= len) {
          ASSERT_EQ(d, 0) << "digit above the reported length";
          continue;
        }
        BN_lshift1(sum.get(), sum.get());
        if (d == 0)
          continue;
        ASSERT_EQ(d & 1, 1) << "even digit " << d;
        ASSERT_LT(d < 0 ? -d : d, 1 << (w - 1)) << "digit too large for w = " << w;
        ASSERT_GE(last - i, w) << "digits closer than w positions";
        last = i;
        BN_set_word(term.get(), (BN_ULONG)(d < 0 ? -d : d));
        if (d < 0)
          BN_sub(sum.get(), sum.get(), term.get());
        else
          BN_add(sum.get(), sum.get(), term.get());
      }
      if (len > 0) {
        ASSERT_NE(wnaf[len - 1], 0) << "length does not end at a nonzero digit";
      }
      ASSERT_EQ(BN_cmp(sum.get(), a.get()), 0) << hex(a.get()) << " w = " << w;
    }
  }
}

TEST_F(Sm2Scalar, InverseOfPowersOfTwoAndManyRandoms)
{
  check_inverse(sm2_scalar_inv);
}

}  // namespace
