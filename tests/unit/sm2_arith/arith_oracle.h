// The SM2 field and scalar layers against OpenSSL BIGNUM: one driver for
// both layers, which differ only in their modulus and their set/get calls.
// Every operation is run on a fresh output and on an output that aliases
// each operand, and compared with BIGNUM's modular arithmetic.
#ifndef TESTS_UNIT_SM2_ARITH_ORACLE_H
#define TESTS_UNIT_SM2_ARITH_ORACLE_H

#include "bn_oracle.h"
#include "sm2_fe.h"
#include "sm2_scalar.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace arith {

using oracle::Bn;
using oracle::BnCtx;
using Bytes = std::array<uint8_t, 32>;

template <typename T> struct Layer;

template <> struct Layer<sm2_fe> {
  static const BIGNUM *modulus() { return oracle::sm2().p.get(); }
  // 1 when the bytes were below the modulus.
  static int set(sm2_fe *r, const uint8_t in[32]) { return sm2_fe_set_b32(r, in); }
  static void get(uint8_t out[32], const sm2_fe *a) { sm2_fe_get_b32(out, a); }
};

template <> struct Layer<sm2_scalar> {
  static const BIGNUM *modulus() { return oracle::sm2().n.get(); }
  static int set(sm2_scalar *r, const uint8_t in[32])
  {
    int overflow = -1;
    sm2_scalar_set_b32(r, in, &overflow);
    return overflow == 0 ? 1 : overflow == 1 ? 0 : -1;
  }
  static void get(uint8_t out[32], const sm2_scalar *a) { sm2_scalar_get_b32(out, a); }
};

inline Bytes bytes_of(const BIGNUM *v)
{
  Bytes b{};
  if (BN_bn2binpad(v, b.data(), 32) != 32)
    throw std::runtime_error("value does not fit in 32 bytes");
  return b;
}

inline Bn bn_of(const Bytes &b)
{
  return Bn(BN_bin2bn(b.data(), 32, nullptr));
}

inline std::string hex(const BIGNUM *v)
{
  char *h = BN_bn2hex(v);
  std::string s(h);
  OPENSSL_free(h);
  return s;
}

// The oracles of the unary operations (BIGNUM has no one-call form).
inline void bn_sqr(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx)
{
  BN_mod_sqr(r, a, m, ctx);
}
inline void bn_negate(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx)
{
  Bn zero(BN_new());
  BN_mod_sub(r, zero.get(), a, m, ctx);
}
inline void bn_half(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx)
{
  Bn two = oracle::bn_word(2), inv(BN_new());
  BN_mod_inverse(inv.get(), two.get(), m, ctx);
  BN_mod_mul(r, a, inv.get(), m, ctx);
}
// The inverse, and 0 for 0: the layers' defined result there.
inline void bn_inverse_or_zero(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx)
{
  if (BN_is_zero(a))
    BN_zero(r);
  else
    BN_mod_inverse(r, a, m, ctx);
}

template <typename T> class Oracle {
public:
  using Binary = void (*)(T *, const T *, const T *);
  using Unary = void (*)(T *, const T *);
  // r = f(a) mod m, as BIGNUM computes it.
  using BnUnary = void (*)(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx);
  using BnBinary = int (*)(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx);

  BnCtx ctx{ BN_CTX_new() };
  const BIGNUM *m = Layer<T>::modulus();

  Bn bn(const T &a) const
  {
    Bytes b;
    Layer<T>::get(b.data(), &a);
    return bn_of(b);
  }
  // The element for v, which must lie below the modulus.
  T element(const BIGNUM *v) const
  {
    T r;
    Bytes b = bytes_of(v);
    EXPECT_EQ(Layer<T>::set(&r, b.data()), 1) << hex(v);
    return r;
  }

  Bn mod(const BIGNUM *v)
  {
    Bn r(BN_new());
    BN_nnmod(r.get(), v, m, ctx.get());
    return r;
  }
  Bn m_plus(long d)
  {
    Bn r(BN_dup(m));
    if (d >= 0)
      BN_add_word(r.get(), (BN_ULONG)d);
    else
      BN_sub_word(r.get(), (BN_ULONG)-d);
    return r;
  }
  static Bn power_of_two(int e, long plus = 0)
  {
    Bn r(BN_new());
    BN_set_bit(r.get(), e);
    if (plus >= 0)
      BN_add_word(r.get(), (BN_ULONG)plus);
    else
      BN_sub_word(r.get(), (BN_ULONG)-plus);
    return r;
  }

  // Edge values below the modulus, chosen on purpose: the smallest, the
  // largest, halves, limb and word boundaries, 2^256 - m (the value a carry
  // out of the top folds into), and values whose 32-bit words are all 0,
  // 1, 0x80000000 or all ones, in patterns that meet the carry and borrow
  // corners of the reductions.
  std::vector<Bn> edges()
  {
    std::vector<Bn> v;
    for (unsigned long w : { 0ul, 1ul, 2ul, 3ul })
      v.push_back(oracle::bn_word(w));
    for (long d : { -1, -2, -3 })
      v.push_back(m_plus(d));
    Bn half(BN_dup(m));
    BN_rshift1(half.get(), half.get());  // (m - 1) / 2
    v.push_back(Bn(BN_dup(half.get())));
    BN_add_word(half.get(), 1);  // (m + 1) / 2
    v.push_back(std::move(half));
    // clang-format off
    for (auto [e, plus] : std::vector<std::pair<int, long>>{
             {32, -1}, {32, 0}, {64, -1}, {64, 0}, {96, 0}, {128, -1}, {192, 0}, {224, 0},
             {224, -1}, {255, 0}, {255, -1}})
      // clang-format on
      v.push_back(power_of_two(e, plus));
    Bn top = power_of_two(256);
    BN_sub(top.get(), top.get(), m);  // 2^256 - m
    v.push_back(std::move(top));
    std::mt19937 rng(256);
    const uint32_t words[] = { 0, 1, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu };
    for (int i = 0; i < 40; i++) {
      Bytes b;
      for (int w = 0; w < 8; w++) {
        uint32_t x = words[rng() % 5];
        for (int k = 0; k < 4; k++)
          b[4 * w + k] = (uint8_t)(x >> (24 - 8 * k));
      }
      v.push_back(mod(bn_of(b).get()));
    }
    return v;
  }

  std::vector<Bn> randoms(uint32_t seed, int count)
  {
    std::mt19937 rng(seed);
    std::vector<Bn> v;
    for (int i = 0; i < count; i++) {
      Bytes b;
      for (auto &x : b)
        x = (uint8_t)rng();
      v.push_back(mod(bn_of(b).get()));
    }
    return v;
  }

  // ours(a, b) against oracle(a, b) mod m, with r fresh, r = a and r = b.
  void check(const char *name, Binary ours, BnBinary oracle, const BIGNUM *a, const BIGNUM *b)
  {
    Bn want(BN_new());
    ASSERT_EQ(oracle(want.get(), a, b, m, ctx.get()), 1);
    T x = element(a), y = element(b), r;
    ours(&r, &x, &y);
    ASSERT_EQ(BN_cmp(bn(r).get(), want.get()), 0) << name << "(" << hex(a) << ", " << hex(b) << ")";
    T ra = x;
    ours(&ra, &ra, &y);
    ASSERT_EQ(BN_cmp(bn(ra).get(), want.get()), 0) << name << " into its first operand";
    T rb = y;
    ours(&rb, &x, &rb);
    ASSERT_EQ(BN_cmp(bn(rb).get(), want.get()), 0) << name << " into its second operand";
    if (BN_cmp(a, b) == 0) {
      T same = x;
      ours(&same, &same, &same);
      ASSERT_EQ(BN_cmp(bn(same).get(), want.get()), 0) << name << " of one element with itself";
    }
  }

  void check(const char *name, Unary ours, BnUnary oracle, const BIGNUM *a)
  {
    Bn want(BN_new());
    oracle(want.get(), a, m, ctx.get());
    T x = element(a), r;
    ours(&r, &x);
    ASSERT_EQ(BN_cmp(bn(r).get(), want.get()), 0) << name << "(" << hex(a) << ")";
    ours(&x, &x);
    ASSERT_EQ(BN_cmp(bn(x).get(), want.get()), 0) << name << " in place";
  }

  // Each operation over all pairs of edge values, then over random pairs.
  void check_binary_ops(const std::vector<std::tuple<const char *, Binary, BnBinary>> &ops)
  {
    std::vector<Bn> e = edges(), r = randoms(7, 2000);
    for (auto [name, ours, oracle] : ops) {
      for (const Bn &a : e)
        for (const Bn &b : e)
          ASSERT_NO_FATAL_FAILURE(check(name, ours, oracle, a.get(), b.get()));
      for (size_t i = 0; i + 1 < r.size(); i += 2)
        ASSERT_NO_FATAL_FAILURE(check(name, ours, oracle, r[i].get(), r[i + 1].get()));
    }
  }

  // The inversion's fixed number of steps must suffice for every input:
  // powers of two and their negatives (long runs of halvings), and many
  // random values, against BN_mod_inverse.
  void check_inverse(Unary inverse)
  {
    std::vector<Bn> values = randoms(9, 5000);
    for (int k = 0; k < 256; k++) {
      Bn x = mod(power_of_two(k).get());
      Bn neg(BN_new());
      BN_sub(neg.get(), m, x.get());
      values.push_back(std::move(x));
      values.push_back(std::move(neg));
    }
    for (const Bn &a : values)
      ASSERT_NO_FATAL_FAILURE(check("inverse", inverse, bn_inverse_or_zero, a.get()));
  }

  void check_unary_ops(const std::vector<std::tuple<const char *, Unary, BnUnary>> &ops)
  {
    std::vector<Bn> values = edges(), r = randoms(8, 300);
    for (Bn &x : r)
      values.push_back(std::move(x));
    for (auto [name, ours, oracle] : ops)
      for (const Bn &a : values)
        ASSERT_NO_FATAL_FAILURE(check(name, ours, oracle, a.get()));
  }
};

}  // namespace arith

#endif
