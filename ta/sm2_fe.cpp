/*
 * sm2_fe.cpp - the SM2 prime field on the limbs of sm2_limb.h.
 *
 * A product is formed in full (2 * SM2_LIMBS limbs) and reduced through its
 * sixteen 32-bit words c0..c15. Since 2^256 = 2^224 + 2^96 - 2^64 + 1 (mod p),
 * every high word c8..c15 equals, modulo p, a combination of the word
 * positions 0..7 with small signed coefficients (the table fold_rows). One
 * pass of signed 64-bit column sums leaves eight words and a small signed
 * carry t above them; folding t twice more through the row of 2^256 leaves a
 * value below 2^256, and one masked subtraction of p makes it canonical.
 * Reading the product through 32-bit words keeps one reduction for both limb
 * widths; the words are fixed positions, so the compiler resolves them.
 */
#include "sm2_fe.h"

#include "sm2_limb_ops.h"

namespace {

const sm2_limb prime[SM2_LIMBS] = SM2_LIMBS_CONST(
    0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF);

/* fold_rows[k][j]: the coefficient of word position j in 2^(32 * (8 + k))
 * mod p. Row 0 is 2^256 = 2^224 + 2^96 - 2^64 + 1 itself. */
const int8_t fold_rows[8][8] = {
    {1, 0, -1, 1, 0, 0, 0, 1},
    {1, 1, -1, 0, 1, 0, 0, 1},
    {1, 1, 0, 0, 0, 1, 0, 1},
    {1, 1, 0, 1, 0, 0, 1, 1},
    {1, 1, 0, 1, 1, 0, 0, 2},
    {2, 1, -1, 2, 1, 1, 0, 2},
    {2, 2, -1, 1, 2, 1, 1, 2},
    {2, 2, 0, 1, 1, 2, 1, 3},
};

constexpr int words_per_limb = SM2_LIMB_BITS / 32;

inline uint32_t word_of(const sm2_limb *limbs, int k)
{
  return (uint32_t)(limbs[k / words_per_limb] >> (32 * (k % words_per_limb)));
}

inline void verify(const sm2_fe *a)
{
  SM2_VERIFY_CHECK(sm2_limbs_below(a->n, prime));
  (void)a;
}

/* w += t * 2^256 folded through row 0; returns the signed carry out of w7. */
int64_t fold_top(uint32_t w[8], int64_t t)
{
  int64_t carry = 0;
  for (int j = 0; j < 8; j++) {
    int64_t acc = (int64_t)w[j] + fold_rows[0][j] * t + carry;
    w[j] = (uint32_t)acc;
    carry = acc >> 32;
  }
  return carry;
}

/* r = c mod p for a product c of 2 * SM2_LIMBS limbs (any value below
 * 2^512). */
void reduce(sm2_fe *r, const sm2_limb c[2 * SM2_LIMBS])
{
  uint32_t w[8];
  int64_t carry = 0;
#pragma GCC unroll 8
  for (int j = 0; j < 8; j++) {
    int64_t acc = (int64_t)word_of(c, j) + carry;
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
      acc += fold_rows[k][j] * (int64_t)word_of(c, 8 + k);
    w[j] = (uint32_t)acc;
    carry = acc >> 32;
  }
  /* The column sums lie within (-2^35, 2^36), so carry is a small signed t.
   * Adding t * (2^256 - p) (below 2^229 in size) to a value below 2^256
   * crosses 2^256 at most once, and a crossing leaves a value within 2^229
   * of the edge it crossed, so the second fold cannot cross again. */
  carry = fold_top(w, carry);
  carry = fold_top(w, carry);
  SM2_VERIFY_CHECK(carry == 0);

  sm2_limb v[SM2_LIMBS], d[SM2_LIMBS];
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_limb limb = 0;
    for (int k = words_per_limb - 1; k >= 0; k--)
      limb = (sm2_limb)((limb << 16) << 16) | w[i * words_per_limb + k];
    v[i] = limb;
  }
  sm2_limb borrow = sm2_limbs_sub(d, v, prime);
  sm2_limbs_select(r->n, sm2_limb_mask(borrow), v, d);
  verify(r);
}

}  // namespace

void sm2_fe_clear(sm2_fe *r)
{
  for (int i = 0; i < SM2_LIMBS; i++)
    r->n[i] = 0;
}

void sm2_fe_set_int(sm2_fe *r, uint32_t v)
{
  sm2_fe_clear(r);
  r->n[0] = v;
}

int sm2_fe_set_b32(sm2_fe *r, const uint8_t in[32])
{
  sm2_limb v[SM2_LIMBS], d[SM2_LIMBS];
  sm2_limbs_from_b32(v, in);
  sm2_limb below = sm2_limbs_sub(d, v, prime);
  sm2_limbs_select(r->n, sm2_limb_mask(below), v, d);
  verify(r);
  return (int)below;
}

void sm2_fe_get_b32(uint8_t out[32], const sm2_fe *a)
{
  verify(a);
  sm2_limbs_to_b32(out, a->n);
}

int sm2_fe_is_zero(const sm2_fe *a)
{
  verify(a);
  return sm2_limbs_is_zero(a->n);
}

int sm2_fe_equal(const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  return sm2_limbs_equal(a->n, b->n);
}

int sm2_fe_is_odd(const sm2_fe *a)
{
  verify(a);
  return (int)(a->n[0] & 1);
}

void sm2_fe_cmov(sm2_fe *r, const sm2_fe *a, int flag)
{
  verify(a);
  sm2_limbs_select(r->n, sm2_limb_mask((sm2_limb)flag), a->n, r->n);
}

void sm2_fe_add(sm2_fe *r, const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  sm2_limb s[SM2_LIMBS], d[SM2_LIMBS];
  sm2_limb carry = sm2_limbs_add(s, a->n, b->n);
  sm2_limb borrow = sm2_limbs_sub(d, s, prime);
  /* a + b < 2p: keep s only when it is below p, i.e. no carry and a borrow. */
  sm2_limbs_select(r->n, sm2_limb_mask(borrow & (carry ^ 1)), s, d);
  verify(r);
}

void sm2_fe_sub(sm2_fe *r, const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  sm2_limb d[SM2_LIMBS], m[SM2_LIMBS];
  sm2_limb mask = sm2_limb_mask(sm2_limbs_sub(d, a->n, b->n));
  for (int i = 0; i < SM2_LIMBS; i++)
    m[i] = prime[i] & mask;
  sm2_limbs_add(r->n, d, m);
  verify(r);
}

void sm2_fe_negate(sm2_fe *r, const sm2_fe *a)
{
  sm2_fe zero;
  sm2_fe_clear(&zero);
  sm2_fe_sub(r, &zero, a);
}

void sm2_fe_half(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  sm2_limb m[SM2_LIMBS], s[SM2_LIMBS];
  sm2_limb mask = sm2_limb_mask(a->n[0] & 1);
  for (int i = 0; i < SM2_LIMBS; i++)
    m[i] = prime[i] & mask;
  /* a + p for odd a is even; its 257th bit comes back in at the top. */
  sm2_limb top = sm2_limbs_add(s, a->n, m);
  for (int i = 0; i < SM2_LIMBS - 1; i++)
    r->n[i] = (s[i] >> 1) | (s[i + 1] << (SM2_LIMB_BITS - 1));
  r->n[SM2_LIMBS - 1] = (s[SM2_LIMBS - 1] >> 1) | (top << (SM2_LIMB_BITS - 1));
  verify(r);
}

void sm2_fe_mul_int(sm2_fe *r, const sm2_fe *a, uint32_t m)
{
  verify(a);
  sm2_limb c[2 * SM2_LIMBS] = {0};
  sm2_dlimb t = 0;
  for (int i = 0; i < SM2_LIMBS; i++) {
    t += (sm2_dlimb)a->n[i] * m;
    c[i] = (sm2_limb)t;
    t >>= SM2_LIMB_BITS;
  }
  c[SM2_LIMBS] = (sm2_limb)t;
  reduce(r, c);
}

void sm2_fe_mul(sm2_fe *r, const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  sm2_limb c[2 * SM2_LIMBS] = {0};
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_dlimb t = 0;
    for (int j = 0; j < SM2_LIMBS; j++) {
      t += (sm2_dlimb)a->n[i] * b->n[j] + c[i + j];
      c[i + j] = (sm2_limb)t;
      t >>= SM2_LIMB_BITS;
    }
    c[i + SM2_LIMBS] = (sm2_limb)t;
  }
  reduce(r, c);
}

void sm2_fe_sqr(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  const sm2_limb *x = a->n;
  sm2_limb c[2 * SM2_LIMBS] = {0};
  /* The products x[i] * x[j] for i < j, once each. */
  for (int i = 0; i < SM2_LIMBS - 1; i++) {
    sm2_dlimb t = 0;
    for (int j = i + 1; j < SM2_LIMBS; j++) {
      t += (sm2_dlimb)x[i] * x[j] + c[i + j];
      c[i + j] = (sm2_limb)t;
      t >>= SM2_LIMB_BITS;
    }
    c[i + SM2_LIMBS] = (sm2_limb)t;
  }
  /* Doubled, plus the squares on the diagonal. */
  sm2_limb shifted_out = 0;
  sm2_dlimb t = 0;
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_dlimb sq = (sm2_dlimb)x[i] * x[i];
    sm2_limb lo = (c[2 * i] << 1) | shifted_out;
    sm2_limb hi = (c[2 * i + 1] << 1) | (c[2 * i] >> (SM2_LIMB_BITS - 1));
    shifted_out = c[2 * i + 1] >> (SM2_LIMB_BITS - 1);
    t += (sm2_dlimb)lo + (sm2_limb)sq;
    c[2 * i] = (sm2_limb)t;
    t >>= SM2_LIMB_BITS;
    t += (sm2_dlimb)hi + (sm2_limb)(sq >> SM2_LIMB_BITS);
    c[2 * i + 1] = (sm2_limb)t;
    t >>= SM2_LIMB_BITS;
  }
  reduce(r, c);
}

namespace {

/* r = a^(2^n) for n >= 1. */
void sqr_n(sm2_fe *r, const sm2_fe *a, int n)
{
  sm2_fe_sqr(r, a);
  for (int i = 1; i < n; i++)
    sm2_fe_sqr(r, r);
}

}  // namespace

/* p - 2 = 2^256 - 2^224 - 2^96 + 2^64 - 3: from the top, 31 ones, a zero,
 * 128 ones, 32 zeros, 62 ones, then the bits 0 and 1. With x_k = a^(2^k - 1)
 * the chain takes 255 squarings and 15 multiplications. */
void sm2_fe_inv(sm2_fe *r, const sm2_fe *a)
{
  sm2_fe x2, x3, x6, x12, x24, x30, x31, x32, t;
  sm2_fe_sqr(&x2, a);
  sm2_fe_mul(&x2, &x2, a);
  sm2_fe_sqr(&x3, &x2);
  sm2_fe_mul(&x3, &x3, a);
  sqr_n(&x6, &x3, 3);
  sm2_fe_mul(&x6, &x6, &x3);
  sqr_n(&x12, &x6, 6);
  sm2_fe_mul(&x12, &x12, &x6);
  sqr_n(&x24, &x12, 12);
  sm2_fe_mul(&x24, &x24, &x12);
  sqr_n(&x30, &x24, 6);
  sm2_fe_mul(&x30, &x30, &x6);
  sm2_fe_sqr(&x31, &x30);
  sm2_fe_mul(&x31, &x31, a);
  sm2_fe_sqr(&x32, &x31);
  sm2_fe_mul(&x32, &x32, a);

  sqr_n(&t, &x31, 1);
  for (int i = 0; i < 4; i++) {
    sqr_n(&t, &t, 32);
    sm2_fe_mul(&t, &t, &x32);
  }
  sqr_n(&t, &t, 32);
  sqr_n(&t, &t, 32);
  sm2_fe_mul(&t, &t, &x32);
  sqr_n(&t, &t, 30);
  sm2_fe_mul(&t, &t, &x30);
  sqr_n(&t, &t, 2);
  sm2_fe_mul(r, &t, a);
}

void sm2_fe_inv_var(sm2_fe *r, const sm2_fe *a)
{
  sm2_fe_inv(r, a);
}
