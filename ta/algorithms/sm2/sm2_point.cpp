/*
 * sm2_point.cpp - Jacobian point arithmetic for a = -3 (the formulas of the
 * Explicit-Formulas Database: dbl-2001-b, add-2007-bl, madd-2004-hmv).
 */
#include "sm2_point.h"

#include "sm2_verify.h"

void sm2_jpoint_double(sm2_jpoint *r, const sm2_jpoint *p)
{
  /* dbl-2001-b with Z3 = Y Z rather than 2 Y Z: the result is the same
   * point, its X scaled by 1/4 and Y by 1/8, which turns three of the
   * formula's small multiples into one halving. With delta = Z^2,
   * gamma = Y^2, beta = X gamma and m = 3/2 (X - delta)(X + delta):
   * X3 = m^2 - 2 beta, Y3 = m (beta - X3) - gamma^2, Z3 = Y Z. */
  sm2_fe delta, gamma, beta, m, t;
  sm2_fe_sqr(&delta, &p->z);
  sm2_fe_sqr(&gamma, &p->y);
  sm2_fe_mul(&beta, &p->x, &gamma);
  sm2_fe_sub(&t, &p->x, &delta);
  sm2_fe_add(&m, &p->x, &delta);
  sm2_fe_mul(&m, &t, &m);
  sm2_fe_half(&t, &m);
  sm2_fe_add(&m, &m, &t);
  sm2_fe_mul(&r->z, &p->y, &p->z); /* before Y and Z are overwritten */
  sm2_fe_sqr(&t, &m);
  sm2_fe_sub(&t, &t, &beta);
  sm2_fe_sub(&r->x, &t, &beta);
  sm2_fe_sub(&t, &beta, &r->x);
  sm2_fe_mul(&t, &m, &t);
  sm2_fe_sqr(&gamma, &gamma);
  sm2_fe_sub(&r->y, &t, &gamma);
}

void sm2_jpoint_add(sm2_jpoint *r, const sm2_jpoint *p, const sm2_jpoint *q)
{
  /* Built in r, which is neither p nor q, with few temporaries, reused:
   * this runs at the bottom of the TA's deepest chains. */
  SM2_VERIFY_CHECK(r != p && r != q);
  sm2_fe z1z1, z2z2, u1, s1, h, rr;
  sm2_jpoint &out = *r;
  sm2_fe_sqr(&z1z1, &p->z);
  sm2_fe_sqr(&z2z2, &q->z);
  sm2_fe_mul(&u1, &p->x, &z2z2);
  sm2_fe_mul(&h, &q->x, &z1z1);
  sm2_fe_sub(&h, &h, &u1); /* H = U2 - U1 */
  sm2_fe_mul(&s1, &p->y, &q->z);
  sm2_fe_mul(&s1, &s1, &z2z2);
  sm2_fe_mul(&rr, &q->y, &p->z);
  sm2_fe_mul(&rr, &rr, &z1z1);
  sm2_fe_sub(&rr, &rr, &s1);
  sm2_fe_add(&rr, &rr, &rr); /* r = 2 (S2 - S1) */
  /* Z3 = ((Z1 + Z2)^2 - Z1Z1 - Z2Z2) H */
  sm2_fe_add(&out.z, &p->z, &q->z);
  sm2_fe_sqr(&out.z, &out.z);
  sm2_fe_sub(&out.z, &out.z, &z1z1);
  sm2_fe_sub(&out.z, &out.z, &z2z2);
  sm2_fe_mul(&out.z, &out.z, &h);
  /* I = (2H)^2 in z1z1, J = H I in z2z2, V = U1 I in u1 */
  sm2_fe_add(&z1z1, &h, &h);
  sm2_fe_sqr(&z1z1, &z1z1);
  sm2_fe_mul(&z2z2, &h, &z1z1);
  sm2_fe_mul(&u1, &u1, &z1z1);
  /* X3 = r^2 - J - 2V */
  sm2_fe_sqr(&out.x, &rr);
  sm2_fe_sub(&out.x, &out.x, &z2z2);
  sm2_fe_sub(&out.x, &out.x, &u1);
  sm2_fe_sub(&out.x, &out.x, &u1);
  /* Y3 = r (V - X3) - 2 S1 J */
  sm2_fe_sub(&out.y, &u1, &out.x);
  sm2_fe_mul(&out.y, &rr, &out.y);
  sm2_fe_mul(&s1, &s1, &z2z2);
  sm2_fe_add(&s1, &s1, &s1);
  sm2_fe_sub(&out.y, &out.y, &s1);
  /* p at infinity gives q, q at infinity gives p. */
  const int p_inf = sm2_fe_is_zero(&p->z), q_inf = sm2_fe_is_zero(&q->z);
  sm2_jpoint_cmov(&out, q, p_inf);
  sm2_jpoint_cmov(&out, p, q_inf);
}

void sm2_jpoint_from_affine(sm2_jpoint *r, const sm2_apoint *p)
{
  r->x = p->x;
  r->y = p->y;
  sm2_fe_set_int(&r->z, 1);
}

/* 1, for the Z of an affine point. */
static const sm2_fe fe_one = SM2_FE_CONST(0, 0, 0, 0, 0, 0, 0, 1);

void sm2_jpoint_add_affine(sm2_jpoint *r, const sm2_jpoint *p, const sm2_apoint *q)
{
  /* madd-2004-hmv: 8M + 3S and few additions. The result is built in r,
   * which is not p: no copy on the stack, and four temporaries, reused (this
   * runs at the bottom of the deepest chains). */
  SM2_VERIFY_CHECK(r != p);
  sm2_fe t, h, rr, hh;
  sm2_jpoint &out = *r;
  sm2_fe_sqr(&t, &p->z);
  sm2_fe_mul(&h, &q->x, &t);
  sm2_fe_sub(&h, &h, &p->x); /* H = x2 Z1^2 - X1 */
  sm2_fe_mul(&t, &t, &p->z);
  sm2_fe_mul(&rr, &q->y, &t);
  sm2_fe_sub(&rr, &rr, &p->y); /* R = y2 Z1^3 - Y1 */
  sm2_fe_mul(&out.z, &p->z, &h);
  /* HH = H^2 in hh, HHH = H^3 in h, V = X1 HH in hh */
  sm2_fe_sqr(&hh, &h);
  sm2_fe_mul(&h, &hh, &h);
  sm2_fe_mul(&hh, &hh, &p->x);
  /* X3 = R^2 - HHH - 2V */
  sm2_fe_sqr(&out.x, &rr);
  sm2_fe_sub(&out.x, &out.x, &h);
  sm2_fe_sub(&out.x, &out.x, &hh);
  sm2_fe_sub(&out.x, &out.x, &hh);
  /* Y3 = R (V - X3) - Y1 HHH */
  sm2_fe_sub(&out.y, &hh, &out.x);
  sm2_fe_mul(&out.y, &rr, &out.y);
  sm2_fe_mul(&h, &p->y, &h);
  sm2_fe_sub(&out.y, &out.y, &h);
  /* p at infinity gives q. */
  const int p_inf = sm2_fe_is_zero(&p->z);
  sm2_fe_cmov(&out.x, &q->x, p_inf);
  sm2_fe_cmov(&out.y, &q->y, p_inf);
  sm2_fe_cmov(&out.z, &fe_one, p_inf);
}

int sm2_jpoint_equal_affine(const sm2_jpoint *p, const sm2_apoint *q)
{
  /* X = x Z^2 and Y = y Z^3, for p not at infinity. */
  sm2_fe zz, t;
  sm2_fe_sqr(&zz, &p->z);
  sm2_fe_mul(&t, &q->x, &zz);
  int same = sm2_fe_equal(&t, &p->x);
  sm2_fe_mul(&zz, &zz, &p->z);
  sm2_fe_mul(&t, &q->y, &zz);
  same &= sm2_fe_equal(&t, &p->y);
  return same & (1 - sm2_fe_is_zero(&p->z));
}

/* The sum of p and a point with the same x: 2 p when their y agree too,
 * else the point at infinity. */
static void double_or_infinity(sm2_jpoint *r, const sm2_jpoint *p, int same_y)
{
  if (same_y) {
    sm2_jpoint_double(r, p);
    return;
  }
  sm2_fe_set_int(&r->x, 1);
  sm2_fe_set_int(&r->y, 1);
  sm2_fe_clear(&r->z);
}

/* The additions below try the incomplete formula first: its Z3 (2 Z1 Z2 H,
 * or Z1 H for an affine q) is 0 exactly when H = 0, that is when the two
 * points have the same x, and only then are their y compared: the same
 * point is doubled, opposite ones give the point at infinity. */

void sm2_jpoint_add_var(sm2_jpoint *r, const sm2_jpoint *p, const sm2_jpoint *q)
{
  SM2_VERIFY_CHECK(r != p && r != q);
  if (sm2_fe_is_zero(&p->z)) {
    *r = *q;
    return;
  }
  if (sm2_fe_is_zero(&q->z)) {
    *r = *p;
    return;
  }
  sm2_jpoint_add(r, p, q);
  if (!sm2_fe_is_zero(&r->z))
    return;
  /* S1 = Y1 Z2^3 against S2 = Y2 Z1^3. */
  sm2_fe zz, s1, s2;
  sm2_fe_sqr(&zz, &q->z);
  sm2_fe_mul(&zz, &zz, &q->z);
  sm2_fe_mul(&s1, &p->y, &zz);
  sm2_fe_sqr(&zz, &p->z);
  sm2_fe_mul(&zz, &zz, &p->z);
  sm2_fe_mul(&s2, &q->y, &zz);
  double_or_infinity(r, p, sm2_fe_equal(&s1, &s2));
}

void sm2_jpoint_add_affine_var(sm2_jpoint *r, const sm2_jpoint *p, const sm2_apoint *q)
{
  if (sm2_fe_is_zero(&p->z)) {
    sm2_jpoint_from_affine(r, q);
    return;
  }
  sm2_jpoint sum;
  sm2_jpoint_add_affine(&sum, p, q);
  if (!sm2_fe_is_zero(&sum.z)) {
    *r = sum;
    return;
  }
  /* Y1 against y2 Z1^3. */
  sm2_fe zz, u;
  sm2_fe_sqr(&zz, &p->z);
  sm2_fe_mul(&zz, &zz, &p->z);
  sm2_fe_mul(&u, &q->y, &zz);
  double_or_infinity(r, p, sm2_fe_equal(&u, &p->y));
}

/* r = p / z^2, p / z^3 for zi = 1 / z (0 for z = 0, giving (0, 0)). */
static void scale_to_affine(sm2_apoint *r, const sm2_jpoint *p, const sm2_fe *zi)
{
  sm2_fe zi2;
  sm2_fe_sqr(&zi2, zi);
  sm2_fe_mul(&r->x, &p->x, &zi2);
  sm2_fe_mul(&zi2, &zi2, zi);
  sm2_fe_mul(&r->y, &p->y, &zi2);
}

int sm2_jpoint_to_affine(sm2_apoint *r, const sm2_jpoint *p)
{
  sm2_fe zi;
  sm2_fe_inv(&zi, &p->z);
  scale_to_affine(r, p, &zi);
  return 1 - sm2_fe_is_zero(&p->z);
}

int sm2_jpoint_to_affine_var(sm2_apoint *r, const sm2_jpoint *p)
{
  sm2_fe zi;
  sm2_fe_inv_var(&zi, &p->z);
  scale_to_affine(r, p, &zi);
  return !sm2_fe_is_zero(&p->z);
}

/* The shared inversion of the batch conversions: no branch or memory index
 * depends on the coordinates, so it is constant time when the inversion is
 * (constant_time = 1, a public choice: sm2_fe_inv, else sm2_fe_inv_var). */
static void batch_to_affine(sm2_apoint *r, int8_t *infinity, const sm2_jpoint *p, sm2_fe *scratch, int count,
                            int constant_time)
{
  /* scratch[i] = the product of z[0..i], a point at infinity counting as
   * 1 so that the product stays invertible. */
  SM2_VERIFY_CHECK(count > 0);
  sm2_fe one, z, inv, zi;
  sm2_fe_set_int(&one, 1);
  for (int i = 0; i < count; i++) {
    infinity[i] = (int8_t)sm2_fe_is_zero(&p[i].z);
    z = p[i].z;
    sm2_fe_cmov(&z, &one, infinity[i]);
    if (i == 0) /* i is public */
      scratch[0] = z;
    else
      sm2_fe_mul(&scratch[i], &scratch[i - 1], &z);
  }
  /* inv = 1 / (z[0] ... z[i]), peeled off one factor at a time. */
  if (constant_time)
    sm2_fe_inv(&inv, &scratch[count - 1]);
  else
    sm2_fe_inv_var(&inv, &scratch[count - 1]);
  for (int i = count - 1; i >= 0; i--) {
    if (i > 0) {
      sm2_fe_mul(&zi, &inv, &scratch[i - 1]);
      z = p[i].z;
      sm2_fe_cmov(&z, &one, infinity[i]);
      sm2_fe_mul(&inv, &inv, &z);
    } else {
      zi = inv;
    }
    sm2_fe_clear(&z);
    sm2_fe_cmov(&zi, &z, infinity[i]);
    scale_to_affine(&r[i], &p[i], &zi);
  }
  sm2_fe_clear(&inv);
  sm2_fe_clear(&zi);
}

void sm2_jpoint_batch_to_affine(sm2_apoint *r, int8_t *infinity, const sm2_jpoint *p, sm2_fe *scratch, int count)
{
  batch_to_affine(r, infinity, p, scratch, count, 1);
}

void sm2_jpoint_batch_to_affine_var(sm2_apoint *r, int8_t *infinity, const sm2_jpoint *p, sm2_fe *scratch, int count)
{
  batch_to_affine(r, infinity, p, scratch, count, 0);
}

void sm2_jpoint_cmov(sm2_jpoint *r, const sm2_jpoint *p, int flag)
{
  SM2_VERIFY_CHECK(flag == 0 || flag == 1);
  sm2_fe_cmov(&r->x, &p->x, flag);
  sm2_fe_cmov(&r->y, &p->y, flag);
  sm2_fe_cmov(&r->z, &p->z, flag);
}

void sm2_apoint_cmov(sm2_apoint *r, const sm2_apoint *p, int flag)
{
  SM2_VERIFY_CHECK(flag == 0 || flag == 1);
  sm2_fe_cmov(&r->x, &p->x, flag);
  sm2_fe_cmov(&r->y, &p->y, flag);
}
