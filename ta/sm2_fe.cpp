/*
 * sm2_fe.cpp - the SM2 prime field on the limbs of sm2_limb.h.
 *
 * A product is formed in full (2 * SM2_LIMBS limbs) and reduced through its
 * high 32-bit words c8..c15. Since 2^256 = 2^224 + 2^96 - 2^64 + 1 (mod p),
 * each of them equals, modulo p, a combination of the word positions 0..7
 * with small signed coefficients (the table fold_rows). The column sums of
 * those rows, made nonnegative by a bias that is a multiple of p, are added
 * to the low half in one unsigned pass; the small carry above 2^256 is
 * folded back once, and one masked subtraction of p, which also takes up a
 * carry out of that fold, makes the value canonical. The words are fixed
 * positions of the limbs, so one reduction serves both limb widths.
 *
 * The loops over limbs carry unroll pragmas: fully unrolled, the fixed
 * coefficients and word positions fold into straight-line code, which
 * compilers at -O2 and -Os would not otherwise produce.

 */
#include "sm2_fe.h"

#include "sm2_limb_ops.h"
#include "sm2_modinv.h"

namespace {

const sm2_limb prime[SM2_LIMBS] = SM2_LIMBS_CONST(
    0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF);

const sm2_modinv_modulus prime_modinv = {
    SM2_LIMBS_CONST(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000,
                    0xFFFFFFFF, 0xFFFFFFFF),
    0x3FFFFFFFFFFFFFFFull, /* p = -1 mod 2^64 */
};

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

/* Column 2 of the fold rows can be as low as -4 * (2^32 - 1). Adding 2^35
 * there (2^99 in all) and p - 2^99 as a whole keeps the value modulo p and
 * makes every column sum nonnegative, so the rest is unsigned. */
const sm2_limb p_minus_2_99[SM2_LIMBS] = SM2_LIMBS_CONST(
    0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF7, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF);
constexpr uint64_t column_2_bias = (uint64_t)1 << 35;

inline void verify(const sm2_fe *a)
{
  SM2_VERIFY_CHECK(sm2_limbs_below(a->n, prime));
  (void)a;
}

/* Word k (0..7, least significant first) of a 256-bit limb array. */
inline uint64_t word_of(const sm2_limb *a, int k)
{
  return (uint32_t)(a[k / words_per_limb] >> (32 * (k % words_per_limb)));
}

/* Limbs from eight 32-bit words, least significant first. */
inline void words_to_limbs(sm2_limb r[SM2_LIMBS], const uint32_t w[8])
{
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_limb limb = 0;
#pragma GCC unroll 2
    for (int k = words_per_limb - 1; k >= 0; k--)
      limb = (sm2_limb)((limb << 16) << 16) | w[i * words_per_limb + k];
    r[i] = limb;
  }
}

/* v += t * (2^256 - p) for t below 2^32; returns the carry out of the top.
 * The addend's words are t, 0, t * (2^32 - 1) over words 2 and 3, 0, 0, 0,
 * t. */
inline sm2_limb fold_top(sm2_limb v[SM2_LIMBS], sm2_limb t)
{
  uint64_t x = ((uint64_t)t << 32) - t;
  const uint32_t w[8] = {(uint32_t)t, 0, (uint32_t)x, (uint32_t)(x >> 32), 0, 0, 0, (uint32_t)t};
  sm2_limb addend[SM2_LIMBS];
  words_to_limbs(addend, w);
  return sm2_limbs_add(v, v, addend);
}

/* r = (v + t * 2^256) mod p for t = 0 or 1, where t = 1 only with
 * v + (2^256 - p) < p. Then the answer is v - p taken mod 2^256 (which is
 * v + 2^256 - p when t = 1) unless t = 0 and v < p. */
inline void finish(sm2_fe *r, const sm2_limb v[SM2_LIMBS], sm2_limb t)
{
  sm2_limb d[SM2_LIMBS];
  sm2_limb borrow = sm2_limbs_sub(d, v, prime);
  sm2_limbs_select(r->n, sm2_limb_mask(t | (borrow ^ 1)), d, v);
  verify(r);
}

/* r = c mod p for a product c of 2 * SM2_LIMBS limbs (any value below
 * 2^512). */
void reduce(sm2_fe *r, const sm2_limb c[2 * SM2_LIMBS])
{
  /* v = low half + p - 2^99 + the column sums of the fold rows over the
   * high words c8..c15 (each sum below 2^37). The sums are carried into
   * eight words; with 32-bit limbs the words are the limbs and the low half
   * joins that pass, with 64-bit limbs it is added after, limb by limb,
   * which halves the carry chain. */
  uint32_t w[8];
  uint64_t acc = 0;
#pragma GCC unroll 8
  for (int j = 0; j < 8; j++) {
    acc += (j == 2 ? column_2_bias : 0) + word_of(p_minus_2_99, j);
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
      acc += (uint64_t)(int64_t)fold_rows[k][j] * word_of(c + SM2_LIMBS, k);
    if (words_per_limb == 1)
      acc += word_of(c, j);
    w[j] = (uint32_t)acc;
    acc >>= 32;
  }
  sm2_limb v[SM2_LIMBS];
  words_to_limbs(v, w);
  if (words_per_limb > 1)
    acc += sm2_limbs_add(v, v, c);
  /* The carry t above 2^256 is below 2^6 (the columns are below 2^37), so
   * t * (2^256 - p) is below 2^231: one fold carries at most once, and after
   * a carry leaves a value below 2^231, far below p - (2^256 - p). */
  sm2_limb t = fold_top(v, (sm2_limb)acc);
  finish(r, v, t);
}

}  // namespace

void sm2_fe_clear(sm2_fe *r)
{
#pragma GCC unroll 8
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
  sm2_limbs_add_mod(r->n, a->n, b->n, prime);
  verify(r);
}

void sm2_fe_sub(sm2_fe *r, const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  sm2_limbs_sub_mod(r->n, a->n, b->n, prime);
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
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    m[i] = prime[i] & mask;
  /* a + p for odd a is even; its 257th bit comes back in at the top. */
  sm2_limb top = sm2_limbs_add(s, a->n, m);
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS - 1; i++)
    r->n[i] = (s[i] >> 1) | (s[i + 1] << (SM2_LIMB_BITS - 1));
  r->n[SM2_LIMBS - 1] = (s[SM2_LIMBS - 1] >> 1) | (top << (SM2_LIMB_BITS - 1));
  verify(r);
}

void sm2_fe_mul_int(sm2_fe *r, const sm2_fe *a, uint32_t m)
{
  verify(a);
  sm2_limb v[SM2_LIMBS];
  sm2_dlimb t = 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    t += (sm2_dlimb)a->n[i] * m;
    v[i] = (sm2_limb)t;
    t >>= SM2_LIMB_BITS;
  }
  /* a * m for a < p and m < 2^32 has at most 2^32 - 2 above 2^256, and
   * (2^32 - 2) * (2^256 - p) is below 2^256: the first fold carries at most
   * once, leaving a value below (2^32 - 2) * (2^256 - p); the second adds
   * 2^256 - p and stays below (2^32 - 1) * (2^256 - p) < 2^256. */
  sm2_limb top = fold_top(v, (sm2_limb)t);
  top = fold_top(v, top);
  SM2_VERIFY_CHECK(top == 0);
  finish(r, v, 0);
}

void sm2_fe_mul(sm2_fe *r, const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  sm2_limb c[2 * SM2_LIMBS] = {0};
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_dlimb t = 0;
#pragma GCC unroll 8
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
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS - 1; i++) {
    sm2_dlimb t = 0;
#pragma GCC unroll 8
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
#pragma GCC unroll 8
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

void sm2_fe_inv(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  sm2_modinv(r->n, a->n, &prime_modinv);
  verify(r);
}

void sm2_fe_inv_var(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  sm2_modinv_var(r->n, a->n, &prime_modinv);
  verify(r);
}
