/*
 * sm2_point.h - points of the SM2 curve in Jacobian coordinates and the
 * group law on them, for the scalar multiplications (sm2_mul.h).
 *
 * A Jacobian point (X, Y, Z) stands for the affine point (X / Z^2, Y / Z^3);
 * Z = 0 is the point at infinity. The formulas are those for a = -3 and do
 * not use b, so they also compute on the curve y^2 = x^3 - 3x + b' through a
 * point that is not on the SM2 curve (its own b'); nothing here tests a
 * point against the curve.
 *
 * sm2_jpoint_double, sm2_jpoint_add and sm2_jpoint_add_affine run in
 * constant time: no branch or memory index depends on the coordinates. The
 * additions handle the point at infinity on either side by constant-time
 * selection; they do not handle equal inputs (their result is then the
 * point at infinity), which the multiplications never produce for a point
 * of order n and a scalar below n. The _var functions branch on their
 * values and take public points only.
 */
#ifndef CRYPTO_ENGINE_SM2_POINT_H
#define CRYPTO_ENGINE_SM2_POINT_H

#include "sm2_fe.h"

struct sm2_jpoint {
  sm2_fe x, y, z;
};

struct sm2_apoint {
  sm2_fe x, y;
};

/* r = 2 p (dbl-2001-b scaled to Z3 = Y Z, a = -3). r may be p. The point
 * at infinity, and a point with y = 0, double to the point at infinity. */
void sm2_jpoint_double(sm2_jpoint *r, const sm2_jpoint *p);

/* r[i] = p[i] in affine form for i < count, by one field inversion shared
 * by all (Montgomery's trick), in constant time. infinity[i] is set to 1 for
 * a point at infinity (r[i] = (0, 0)), to 0 otherwise. scratch holds count
 * elements. */
void sm2_jpoint_batch_to_affine(sm2_apoint *r, int8_t *infinity, const sm2_jpoint *p, sm2_fe *scratch, int count);

/* The same in variable time, for public points. */
void sm2_jpoint_batch_to_affine_var(sm2_apoint *r, int8_t *infinity, const sm2_jpoint *p, sm2_fe *scratch, int count);

/* r = p + q for p != q (add-2007-bl), either of them possibly the point at
 * infinity. r must be neither p nor q. */
void sm2_jpoint_add(sm2_jpoint *r, const sm2_jpoint *p, const sm2_jpoint *q);

/* r = p + q for an affine q (madd-2004-hmv); p may be the point at infinity,
 * q may not; p != q. r must not be p. */
void sm2_jpoint_add_affine(sm2_jpoint *r, const sm2_jpoint *p, const sm2_apoint *q);

/* 1 when p, not the point at infinity, is the affine q, else 0; constant
 * time. */
int sm2_jpoint_equal_affine(const sm2_jpoint *p, const sm2_apoint *q);

/* r = p + q for any p and q, the doubling and opposite cases included, in
 * variable time. r must be neither p nor q. */
void sm2_jpoint_add_var(sm2_jpoint *r, const sm2_jpoint *p, const sm2_jpoint *q);

/* r = p + q for an affine q, any p, in variable time. r may be p. */
void sm2_jpoint_add_affine_var(sm2_jpoint *r, const sm2_jpoint *p, const sm2_apoint *q);

/* r = p with Z = 1. */
void sm2_jpoint_from_affine(sm2_jpoint *r, const sm2_apoint *p);

/* r = p in affine form, by one field inversion. Returns 1, or 0 with
 * r = (0, 0) when p is the point at infinity. Constant time: the result is a
 * flag computed without a branch. */
int sm2_jpoint_to_affine(sm2_apoint *r, const sm2_jpoint *p);

/* The same in variable time, for public points. */
int sm2_jpoint_to_affine_var(sm2_apoint *r, const sm2_jpoint *p);

/* r = p when flag is 1, r unchanged when it is 0, with the same memory
 * accesses either way. */
void sm2_jpoint_cmov(sm2_jpoint *r, const sm2_jpoint *p, int flag);
void sm2_apoint_cmov(sm2_apoint *r, const sm2_apoint *p, int flag);

#endif /* CRYPTO_ENGINE_SM2_POINT_H */
