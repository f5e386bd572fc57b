/*
 * sm2_fe.cpp - the SM2 prime field on the limbs of sm2_limb.h, in
 * Montgomery form (sm2_fe.h).
 *
 * Montgomery reduction takes out one limb at a time: since p = -1 mod
 * 2^LIMB_BITS, the multiple of p that clears the lowest limb t0 is t0 * p
 * itself, and t0 * p = t0 (2^256 + 2^64) - t0 (2^224 + 2^96 + 1) is t0
 * placed at five fixed bit offsets: no multiplication. A product
 * interleaves its rows with these steps (each row, then the limb it has
 * finished cleared); a square forms its full double-width value first, from
 * each cross product once, clears its low half limb by limb in the same
 * window of limbs, then adds its high half. Either way the value left is
 * below 2p, and one masked subtraction of p makes it canonical. The
 * innermost steps and the product come in one file per form, which
 * sm2_fe_form.h chooses: carry chains in assembly on x86-64 and AArch64,
 * portable steps elsewhere.
 *
 * The loops over limbs carry unroll pragmas: fully unrolled, the fixed
 * offsets fold into straight-line code, which compilers at -O2 and -Os
 * would not otherwise produce.
 */
#include "sm2_fe.h"

#include "sm2_limb_ops.h"
#include "sm2_modinv.h"

namespace {

const sm2_limb prime[SM2_LIMBS] =
    SM2_LIMBS_CONST(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF);

const sm2_modinv_modulus prime_modinv = {
  SM2_LIMBS_CONST(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF),
  0x3FFFFFFFFFFFFFFFull, /* p = -1 mod 2^64 */
};

/* R = 2^256. The form of 1 is R mod p = 2^256 - p. As Montgomery operands:
 * R^2 mod p turns a plain value into its form (a R^2 / R = a R), R^3 mod p
 * turns the inverse of a form, a^-1 R^-1, into the form of a^-1, and 1
 * turns a form back into its value. */
constexpr sm2_fe montgomery_one = { SM2_LIMBS_CONST(0x00000001, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
                                                    0xFFFFFFFF, 0x00000000, 0x00000001) };
constexpr sm2_fe r_squared = sm2_fe_const_to_montgomery(montgomery_one);
constexpr sm2_fe r_cubed = sm2_fe_const_to_montgomery(r_squared);
const sm2_fe plain_one = { SM2_LIMBS_CONST(0, 0, 0, 0, 0, 0, 0, 1) };

inline void verify(const sm2_fe *a)
{
  SM2_VERIFY_CHECK(sm2_limbs_below(a->n, prime));
  (void)a;
}

/* r = v + t * (2^256 - p) for t below 2^32; returns the carry out of the
 * top. The addend's 32-bit words are t, 0, t * (2^32 - 1) over words 2
 * and 3, 0, 0, 0, t. */
inline sm2_limb add_fold(sm2_limb r[SM2_LIMBS], const sm2_limb v[SM2_LIMBS], sm2_limb t)
{
  constexpr int words_per_limb = SM2_LIMB_BITS / 32;
  const uint64_t x = ((uint64_t)t << 32) - t;
  const uint32_t w[8] = { (uint32_t)t, 0, (uint32_t)x, (uint32_t)(x >> 32), 0, 0, 0, (uint32_t)t };
  sm2_limb addend[SM2_LIMBS];
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_limb limb = 0;
#pragma GCC unroll 2
    for (int k = words_per_limb - 1; k >= 0; k--)
      limb = (sm2_limb)((limb << 16) << 16) | w[i * words_per_limb + k];
    addend[i] = limb;
  }
  return sm2_limbs_add(r, v, addend);
}

/* r = (v + t * 2^256) mod p for a small t with v + t * (2^256 - p) below
 * 2p. That sum less p is v + (t + 1) * (2^256 - p) - 2^256, so the answer
 * is the sum with t + 1 where that carries out, else the sum with t; the
 * two are formed side by side. */
inline void fold_and_finish(sm2_fe *r, const sm2_limb v[SM2_LIMBS], sm2_limb t)
{
  sm2_limb below[SM2_LIMBS], less_p[SM2_LIMBS];
  add_fold(below, v, t);
  sm2_limb over = add_fold(less_p, v, t + 1);
  sm2_limbs_select(r->n, sm2_limb_mask(over), less_p, below);
  verify(r);
}

/* r = (v + top * 2^256) mod p for top = 0 or 1 and a value below 2p: v - p
 * taken mod 2^256 unless top = 0 and v < p. */
inline void subtract_p_if_above(sm2_fe *r, const sm2_limb v[SM2_LIMBS], sm2_limb top)
{
  sm2_limb d[SM2_LIMBS];
  sm2_limb borrow = sm2_limbs_sub(d, v, prime);
  sm2_limbs_select(r->n, sm2_limb_mask(top | (borrow ^ 1)), d, v);
  verify(r);
}

/* Moves the column accumulator on by one limb, returning the limb done. */
inline sm2_limb next_column(sm2_limb acc[3])
{
  sm2_limb done = acc[0];
  acc[0] = acc[1];
  acc[1] = acc[2];
  acc[2] = 0;
  return done;
}

/* r = c / R mod p for a double-width c below p^2 (c[2 SM2_LIMBS] is
 * scratch); defined below, over the form's clear_low_half. */
void montgomery_reduce(sm2_fe *r, sm2_limb c[2 * SM2_LIMBS + 1]);

}  // namespace

/* The innermost steps, the low half's clearing and the product, in the form
 * this build takes. */
#include "sm2_fe_form.h"

namespace {

void montgomery_reduce(sm2_fe *r, sm2_limb c[2 * SM2_LIMBS + 1])
{
  /* The low half l alone cleared limb by limb, in the window the product's
   * steps use: (l + m p) / R < (R + R p) / R = p + 1. The high half h is
   * then added: c = h R + l below p^2 gives h < p, and the sum c / R mod p
   * is below 2p. */
  sm2_limb high[SM2_LIMBS];
#pragma GCC unroll 8
  for (int j = 0; j < SM2_LIMBS; j++) {
    high[j] = c[SM2_LIMBS + j];
    c[SM2_LIMBS + j] = 0;
  }
  c[2 * SM2_LIMBS] = 0;
  clear_low_half(c);
  SM2_VERIFY_CHECK(c[2 * SM2_LIMBS] == 0);
  sm2_limb top = sm2_limbs_add(c + SM2_LIMBS, c + SM2_LIMBS, high);
  subtract_p_if_above(r, c + SM2_LIMBS, top);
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
  sm2_fe_mul_int(r, &montgomery_one, v);
}

int sm2_fe_set_b32(sm2_fe *r, const uint8_t in[32])
{
  sm2_limb v[SM2_LIMBS], d[SM2_LIMBS];
  sm2_limbs_from_b32(v, in);
  sm2_limb below = sm2_limbs_sub(d, v, prime);
  sm2_limbs_select(v, sm2_limb_mask(below), v, d);
  montgomery_mul(r, v, r_squared.n);
  return (int)below;
}

void sm2_fe_get_b32(uint8_t out[32], const sm2_fe *a)
{
  verify(a);
  sm2_fe plain;
  montgomery_mul(&plain, a->n, plain_one.n);
  sm2_limbs_to_b32(out, plain.n);
  sm2_limbs_wipe(&plain, sizeof plain);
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
  sm2_fe plain;
  montgomery_mul(&plain, a->n, plain_one.n);
  int odd = (int)(plain.n[0] & 1);
  sm2_limbs_wipe(&plain, sizeof plain);
  return odd;
}

void sm2_fe_cmov(sm2_fe *r, const sm2_fe *a, int flag)
{
  SM2_VERIFY_CHECK(flag == 0 || flag == 1);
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
  /* Limb by limb in general registers: moving the limbs to vector
   * registers for the shifts, as compilers otherwise do, costs more than
   * the shifts. */
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS - 1; i++)
    r->n[i] = sm2_limb_opaque((s[i] >> 1) | (s[i + 1] << (SM2_LIMB_BITS - 1)));
  r->n[SM2_LIMBS - 1] = sm2_limb_opaque((s[SM2_LIMBS - 1] >> 1) | (top << (SM2_LIMB_BITS - 1)));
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
  /* a * m for a < p and m < 2^32 has t = at most 2^32 - 2 above 2^256,
   * and t * (2^256 - p) is below 2^256: folding it in carries at most once,
   * and leaves a value below 2^256, which with that carry folded in again
   * stays below 2p. */
  sm2_limb top = add_fold(v, v, (sm2_limb)t);
  fold_and_finish(r, v, top);
}

void sm2_fe_mul(sm2_fe *r, const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  montgomery_mul(r, a->n, b->n);
}

void sm2_fe_sqr(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  const sm2_limb *x = a->n;
  /* The products x[i] * x[j] for i < j, once each, by columns. */
  sm2_limb c[2 * SM2_LIMBS + 1];
  sm2_limb acc[3] = { 0, 0, 0 };
  c[0] = 0;
#pragma GCC unroll 16
  for (int k = 1; k < 2 * SM2_LIMBS - 2; k++) {
#pragma GCC unroll 8
    for (int i = k < SM2_LIMBS ? 0 : k - SM2_LIMBS + 1; 2 * i < k; i++)
      mul_add(acc, x[i], x[k - i]);
    c[k] = next_column(acc);
  }
  c[2 * SM2_LIMBS - 2] = acc[0];
  /* Doubled (each limb added to itself), then the squares on the diagonal
   * added; the square is below 2^512, so the last carry is zero. */
  sm2_limb carry = 0;
#pragma GCC unroll 16
  for (int k = 1; k < 2 * SM2_LIMBS - 1; k++)
    carry = sm2_addc(c[k], c[k], carry, &c[k]);
  c[2 * SM2_LIMBS - 1] = carry;
  carry = 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_dlimb sq = (sm2_dlimb)x[i] * x[i];
    carry = sm2_addc(c[2 * i], (sm2_limb)sq, carry, &c[2 * i]);
    carry = sm2_addc(c[2 * i + 1], (sm2_limb)(sq >> SM2_LIMB_BITS), carry, &c[2 * i + 1]);
  }
  montgomery_reduce(r, c);
}

void sm2_fe_inv(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  sm2_limb inverse[SM2_LIMBS];
  sm2_modinv(inverse, a->n, &prime_modinv);
  montgomery_mul(r, inverse, r_cubed.n);
}

void sm2_fe_inv_var(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  sm2_limb inverse[SM2_LIMBS];
  sm2_modinv_var(inverse, a->n, &prime_modinv);
  montgomery_mul(r, inverse, r_cubed.n);
}
