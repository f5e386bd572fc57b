/*
 * sm2_modinv.cpp - constant-time modular inversion by divsteps.
 *
 * State: f (odd) and g, d and e, with f = d * a and g = e * a (mod m),
 * starting from f = m, g = a, d = 0, e = 1 and delta = 1. One divstep:
 *   if delta > 0 and g is odd: (delta, f, g) = (1 - delta, g, (g - f) / 2)
 *   else:                      (delta, f, g) = (1 + delta, f, (g + (g mod 2) f) / 2)
 * After 741 steps, enough for inputs below 2^256 by the paper's bound
 * floor((49 * 256 + 57) / 17), g is 0 and f is +-gcd(m, a) = +-1, so
 * a^-1 = +-d. For a = 0, g stays 0, f stays m and d stays 0.
 *
 * The numbers are held in signed limbs of B = 62 bits (30 in the 32-bit
 * form), so that a batch of B steps can run on the low words of f and g
 * alone and yield a matrix T = (u v; q r) with |u| + |v| <= 2^B and
 * |q| + |r| <= 2^B; then f, g = (u f + v g) / 2^B, (q f + r g) / 2^B exactly,
 * and d, e likewise modulo m, adding the multiple of m that makes the
 * division exact. Keeping d and e in (-2m, m) before each batch keeps them
 * there after it.
 */
#include "sm2_modinv.h"

#include "sm2_limb_ops.h"

namespace {

#if SM2_LIMB_BITS == 64
typedef int64_t sword;
typedef uint64_t uword;
__extension__ typedef __int128 sdword;
constexpr int step_bits = 62;
constexpr int slimbs = 5;
#else
typedef int32_t sword;
typedef uint32_t uword;
typedef int64_t sdword;
constexpr int step_bits = 30;
constexpr int slimbs = 9;
#endif
constexpr int word_bits = 8 * sizeof(sword);
constexpr int steps = 741;
constexpr int batches = (steps + step_bits - 1) / step_bits;
constexpr sword low_mask = (sword)(((uword)1 << step_bits) - 1);

/* value = sum of v[i] * 2^(B i); limbs below the top in [0, 2^B) after
 * every update, the top limb signed. */
struct signed_num {
  sword v[slimbs];
};

struct transition {
  sword u, v, q, r;
};

/* Bits pos .. pos + B - 1 of a 256-bit limb array, zeros from bit 256 on.
 * The positions are fixed, so nothing here depends on the value. */
uword bits_at(const sm2_limb a[SM2_LIMBS], int pos)
{
  int limb = pos / SM2_LIMB_BITS, shift = pos % SM2_LIMB_BITS;
  uword v = (uword)(a[limb] >> shift);
  if (shift + step_bits > SM2_LIMB_BITS && limb + 1 < SM2_LIMBS)
    v |= (uword)(a[limb + 1] << (SM2_LIMB_BITS - shift));
  return v & (uword)low_mask;
}

void to_signed(signed_num *r, const sm2_limb a[SM2_LIMBS])
{
  for (int i = 0; i < slimbs; i++)
    r->v[i] = (sword)bits_at(a, i * step_bits);
}

/* For a value in [0, 2^256) with its limbs in canonical form. */
void from_signed(sm2_limb r[SM2_LIMBS], const signed_num *a)
{
  for (int i = 0; i < SM2_LIMBS; i++)
    r[i] = 0;
  for (int i = 0; i < slimbs; i++) {
    int pos = i * step_bits, limb = pos / SM2_LIMB_BITS, shift = pos % SM2_LIMB_BITS;
    sm2_limb v = (sm2_limb)(uword)a->v[i];
    r[limb] |= v << shift;
    if (shift + step_bits > SM2_LIMB_BITS && limb + 1 < SM2_LIMBS)
      r[limb + 1] |= v >> (SM2_LIMB_BITS - shift);
  }
}

/* B divsteps on the low words of f and g; returns the new delta. */
sword divsteps(sword delta, uword f, uword g, transition *t)
{
  uword u = 1, v = 0, q = 0, r = 1;
  for (int i = 0; i < step_bits; i++) {
    /* All ones when delta > 0 and g is odd: then swap f and g, negating
     * the new g, so that both cases go on as the second one. */
    uword odd = (uword)0 - (g & 1);
    uword swap = sm2_limb_opaque((uword)((-delta) >> (word_bits - 1))) & odd;
    uword x = (f ^ g) & swap;
    f ^= x;
    g ^= x;
    g = (g ^ swap) - swap;
    x = (u ^ q) & swap;
    u ^= x;
    q ^= x;
    q = (q ^ swap) - swap;
    x = (v ^ r) & swap;
    v ^= x;
    r ^= x;
    r = (r ^ swap) - swap;
    delta = (sword)(((uword)delta ^ swap) - swap) + 1;
    /* g is odd exactly when it was before (after a swap it is -f, odd). */
    g += f & odd;
    q += u & odd;
    r += v & odd;
    g >>= 1;
    u <<= 1;
    v <<= 1;
  }
  t->u = (sword)u;
  t->v = (sword)v;
  t->q = (sword)q;
  t->r = (sword)r;
  return delta;
}

/* f, g = (u f + v g) / 2^B, (q f + r g) / 2^B; the divisions are exact. */
void update_fg(signed_num *f, signed_num *g, const transition *t)
{
  sdword cf = (sdword)t->u * f->v[0] + (sdword)t->v * g->v[0];
  sdword cg = (sdword)t->q * f->v[0] + (sdword)t->r * g->v[0];
  SM2_VERIFY_CHECK(((sword)cf & low_mask) == 0 && ((sword)cg & low_mask) == 0);
  cf >>= step_bits;
  cg >>= step_bits;
  for (int i = 1; i < slimbs; i++) {
    cf += (sdword)t->u * f->v[i] + (sdword)t->v * g->v[i];
    cg += (sdword)t->q * f->v[i] + (sdword)t->r * g->v[i];
    f->v[i - 1] = (sword)cf & low_mask;
    g->v[i - 1] = (sword)cg & low_mask;
    cf >>= step_bits;
    cg >>= step_bits;
  }
  f->v[slimbs - 1] = (sword)cf;
  g->v[slimbs - 1] = (sword)cg;
}

/* d, e = (u d + v e) / 2^B, (q d + r e) / 2^B mod m, for d, e in (-2m, m):
 * a negative d or e counts as d + m (e + m), and a multiple of m chosen
 * from the low limb makes each division exact. */
void update_de(signed_num *d, signed_num *e, const transition *t, const signed_num *m, uword m_inv)
{
  sword sd = d->v[slimbs - 1] >> (word_bits - 1);
  sword se = e->v[slimbs - 1] >> (word_bits - 1);
  sword md = (t->u & sd) + (t->v & se);
  sword me = (t->q & sd) + (t->r & se);
  sdword cd = (sdword)t->u * d->v[0] + (sdword)t->v * e->v[0];
  sdword ce = (sdword)t->q * d->v[0] + (sdword)t->r * e->v[0];
  md -= (sword)((m_inv * (uword)cd + (uword)md) & (uword)low_mask);
  me -= (sword)((m_inv * (uword)ce + (uword)me) & (uword)low_mask);
  cd += (sdword)m->v[0] * md;
  ce += (sdword)m->v[0] * me;
  SM2_VERIFY_CHECK(((sword)cd & low_mask) == 0 && ((sword)ce & low_mask) == 0);
  cd >>= step_bits;
  ce >>= step_bits;
  for (int i = 1; i < slimbs; i++) {
    cd += (sdword)t->u * d->v[i] + (sdword)t->v * e->v[i] + (sdword)m->v[i] * md;
    ce += (sdword)t->q * d->v[i] + (sdword)t->r * e->v[i] + (sdword)m->v[i] * me;
    d->v[i - 1] = (sword)cd & low_mask;
    e->v[i - 1] = (sword)ce & low_mask;
    cd >>= step_bits;
    ce >>= step_bits;
  }
  d->v[slimbs - 1] = (sword)cd;
  e->v[slimbs - 1] = (sword)ce;
}

/* a += m & mask, limbs carried back into [0, 2^B). */
void add_masked(signed_num *a, const signed_num *m, sword mask)
{
  sword carry = 0;
  for (int i = 0; i < slimbs - 1; i++) {
    sword x = a->v[i] + (m->v[i] & mask) + carry;
    a->v[i] = x & low_mask;
    carry = x >> step_bits;
  }
  a->v[slimbs - 1] += (m->v[slimbs - 1] & mask) + carry;
}

/* a = -a if mask is all ones. */
void negate_masked(signed_num *a, sword mask)
{
  sword carry = 0;
  for (int i = 0; i < slimbs - 1; i++) {
    sword x = (a->v[i] ^ mask) - mask + carry;
    a->v[i] = x & low_mask;
    carry = x >> step_bits;
  }
  a->v[slimbs - 1] = (a->v[slimbs - 1] ^ mask) - mask + carry;
}

int is_zero(const signed_num *a)
{
  sword acc = 0;
  for (int i = 0; i < slimbs; i++)
    acc |= a->v[i];
  return acc == 0;
}

inline sword sign_mask(const signed_num *a)
{
  return a->v[slimbs - 1] >> (word_bits - 1);
}

/* The inversion; with stop_early set (public inputs only) the batches end
 * once g is 0, which leaves f and d as the remaining batches would: with
 * g = 0 a batch only multiplies d by 2^B and divides it by 2^B again. */
void invert(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_modinv_modulus *m, int stop_early)
{
  signed_num f, g, d = {}, e = {}, mod;
  to_signed(&mod, m->modulus);
  f = mod;
  to_signed(&g, a);
  e.v[0] = 1;
  const uword m_inv = (uword)(m->modulus_inv62 & (uint64_t)low_mask);

  sword delta = 1;
  for (int b = 0; b < batches; b++) {
    transition t;
    delta =
        divsteps(delta, (uword)f.v[0] | ((uword)f.v[1] << step_bits), (uword)g.v[0] | ((uword)g.v[1] << step_bits), &t);
    update_de(&d, &e, &t, &mod, m_inv);
    update_fg(&f, &g, &t);
    if (stop_early && is_zero(&g))
      break;
  }

  /* f = +-1 (or m for a = 0, with d = 0); d lies in (-2m, m). */
#ifdef SM2_ARITH_VERIFY
  for (int i = 0; i < slimbs; i++)
    SM2_VERIFY_CHECK(g.v[i] == 0);
#endif
  negate_masked(&d, sign_mask(&f));
  add_masked(&d, &mod, sign_mask(&d));
  add_masked(&d, &mod, sign_mask(&d));
  signed_num reduced = d;
  negate_masked(&mod, (sword)-1);
  add_masked(&reduced, &mod, (sword)-1);
  sword keep = sign_mask(&reduced);
  for (int i = 0; i < slimbs; i++)
    d.v[i] = (d.v[i] & keep) | (reduced.v[i] & ~keep);
  from_signed(r, &d);
  sm2_limbs_wipe(&f, sizeof f);
  sm2_limbs_wipe(&g, sizeof g);
  sm2_limbs_wipe(&d, sizeof d);
  sm2_limbs_wipe(&e, sizeof e);
  sm2_limbs_wipe(&reduced, sizeof reduced);
}

}  // namespace

void sm2_modinv(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_modinv_modulus *m)
{
  invert(r, a, m, 0);
}

void sm2_modinv_var(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_modinv_modulus *m)
{
  invert(r, a, m, 1);
}
