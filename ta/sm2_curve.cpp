/*
 * sm2_curve.cpp - SM2 point arithmetic: Jacobian doubling for a = -3, co-Z
 * additions and the co-Z Montgomery ladder (Goundar, Joye, Miyaji: "Co-Z
 * addition formulae and binary ladders on elliptic curves", CHES 2010).
 */
#include "sm2_curve.h"

#include "sm2_field.h"
#include "tee_headers.h"


/* GB/T 32918.5 recommended curve, little-endian digits. */
const sm2_curve_params sm2_curve = {
    /* a = p - 3 */
    {0xfc, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff},
    /* p */
    {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff},
    /* b */
    {0x93, 0x0e, 0x94, 0x4d, 0x41, 0xbd, 0xbc, 0xdd, 0x92, 0x8f, 0xab, 0x15, 0xf5, 0x89, 0x97, 0xf3,
     0xa7, 0x09, 0x65, 0xcf, 0x4b, 0x9e, 0x5a, 0x4d, 0x34, 0x5e, 0x9f, 0x9d, 0x9e, 0xfa, 0xe9, 0x28},
    /* G */
    {{0xc7, 0x74, 0x4c, 0x33, 0x89, 0x45, 0x5a, 0x71, 0xe1, 0x0b, 0x66, 0xf2, 0xbf, 0x0b, 0xe3, 0x8f,
      0x94, 0xc9, 0x39, 0x6a, 0x46, 0x04, 0x99, 0x5f, 0x19, 0x81, 0x19, 0x1f, 0x2c, 0xae, 0xc4, 0x32},
     {0xa0, 0xf0, 0x39, 0x21, 0xe5, 0x32, 0xdf, 0x02, 0x40, 0x47, 0x2a, 0xc6, 0x7c, 0x87, 0xa9, 0xd0,
      0x53, 0x21, 0x69, 0x6b, 0xe3, 0xce, 0xbd, 0x59, 0x9c, 0x77, 0xf6, 0xf4, 0xa2, 0x36, 0x37, 0xbc}},
    /* n */
    {0x23, 0x41, 0xd5, 0x39, 0x09, 0xf4, 0xbb, 0x53, 0x2b, 0x05, 0xc6, 0x21, 0x6b, 0xdf, 0x03, 0x72,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff},
};

static const uint8_t *const P = sm2_curve.p;

static inline void add_p(u256 out, const u256 l, const u256 r)
{
  u256_add_mod(out, l, r, P);
}

static inline void sub_p(u256 out, const u256 l, const u256 r)
{
  u256_sub_mod(out, l, r, P);
}

int sm2_point_is_zero(const sm2_point *pt)
{
  return u256_is_zero(pt->x) && u256_is_zero(pt->y);
}

int sm2_point_on_curve(const sm2_point *pt)
{
  u256 t1, t2;
  sm2p_square(t1, pt->y);
  sm2p_square(t2, pt->x);
  add_p(t2, t2, sm2_curve.a);
  sm2p_mul(t2, t2, pt->x);
  add_p(t2, t2, sm2_curve.b);
  if (u256_compare(t1, t2) != 0) {
    EMSG_RAW("not on curve: y^2 == x^3 + ax + b");
    return 0;
  }
  return 1;
}

void sm2_jacobian_double(u256 x, u256 y, u256 z)
{
  if (u256_is_zero(z))
    return;
  u256 t1, t2;
  sm2p_square(t1, y);
  sm2p_mul(t2, x, t1); /* X Y^2 */
  sm2p_square(t1, t1); /* Y^4 */
  sm2p_mul(y, y, z);   /* Y Z: the new Z */
  sm2p_square(z, z);
  add_p(x, x, z);
  add_p(z, z, z);
  sub_p(z, x, z);
  sm2p_mul(x, x, z); /* X^2 - Z^4 */
  add_p(z, x, x);
  add_p(x, x, z);
  u256_halve_mod(x, P); /* M = 3 (X^2 - Z^4) / 2 */
  sm2p_square(z, x);
  sub_p(z, z, t2);
  sub_p(z, z, t2); /* M^2 - 2 X Y^2: the new X */
  sub_p(t2, t2, z);
  sm2p_mul(x, x, t2);
  sub_p(t1, x, t1); /* M (X Y^2 - X') - Y^4: the new Y */
  /* Rotate (X', Y', Z') = (z, t1, y) into place. */
  u256_copy(x, z);
  u256_copy(z, y);
  u256_copy(y, t1);
}

void sm2_scale_by_z(u256 x, u256 y, const u256 z)
{
  u256 t;
  sm2p_square(t, z);
  sm2p_mul(x, x, t);
  sm2p_mul(t, t, z);
  sm2p_mul(y, y, t);
}

void sm2_coz_double_start(u256 x1, u256 y1, u256 x2, u256 y2)
{
  u256 z = {1};
  u256_copy(x2, x1);
  u256_copy(y2, y1);
  sm2_jacobian_double(x1, y1, z);
  sm2_scale_by_z(x2, y2, z);
}

void sm2_coz_add(u256 x1, u256 y1, u256 x2, u256 y2)
{
  u256 t;
  sub_p(t, x2, x1);
  sm2p_square(t, t);
  sm2p_mul(x1, x1, t);
  sm2p_mul(x2, x2, t);
  sub_p(y2, y2, y1);
  sm2p_square(t, y2);
  sub_p(t, t, x1);
  sub_p(t, t, x2); /* x of P + Q */
  sub_p(x2, x2, x1);
  sm2p_mul(y1, y1, x2); /* y of P on the new Z */
  sub_p(x2, x1, t);
  sm2p_mul(y2, y2, x2);
  sub_p(y2, y2, y1);
  u256_copy(x2, t);
}

void sm2_coz_add_sub(u256 x1, u256 y1, u256 x2, u256 y2)
{
  u256 t1, t2, t3;
  sub_p(t1, x2, x1);
  sm2p_square(t1, t1);
  sm2p_mul(x1, x1, t1);
  sm2p_mul(x2, x2, t1);
  add_p(t1, y2, y1);
  sub_p(y2, y2, y1);
  sub_p(t2, x2, x1);
  sm2p_mul(y1, y1, t2); /* y of P on the new Z */
  add_p(t2, x1, x2);
  sm2p_square(x2, y2);
  sub_p(x2, x2, t2); /* x of P + Q */
  sub_p(t3, x1, x2);
  sm2p_mul(y2, y2, t3);
  sub_p(y2, y2, y1); /* y of P + Q */
  sm2p_square(t3, t1);
  sub_p(t3, t3, t2); /* x of P - Q */
  sub_p(t2, t3, x1);
  sm2p_mul(t2, t2, t1);
  sub_p(y1, t2, y1); /* y of P - Q */
  u256_copy(x1, t3);
}

int sm2_scalar_mul(sm2_point *result, const sm2_point *point, const u256 k)
{
  u256 px, py;
  u256_reduce_once(px, point->x, P);
  u256_reduce_once(py, point->y, P);
  int bits = u256_bit_count(k);
  if (bits < 2) {
    /* The ladder consumes two bits before and at its last step; k = 1 is the
     * point itself, k = 0 the point at infinity. */
    if (bits == 0) {
      memset(result, 0, sizeof *result);
      return 0;
    }
    u256_copy(result->x, px);
    u256_copy(result->y, py);
    return !sm2_point_is_zero(result);
  }

  /* R0 = (rx[0], ry[0]), R1 = (rx[1], ry[1]); invariant R1 - R0 = point. */
  u256 rx[2], ry[2];
  u256_copy(rx[1], px);
  u256_copy(ry[1], py);
  sm2_coz_double_start(rx[1], ry[1], rx[0], ry[0]);
  for (int i = bits - 2; i >= 1; i--) {
    int b = u256_test_bit(k, (uint32_t)i) ? 1 : 0;
    sm2_coz_add_sub(rx[b], ry[b], rx[1 - b], ry[1 - b]);
    sm2_coz_add(rx[1 - b], ry[1 - b], rx[b], ry[b]);
  }
  int b = u256_test_bit(k, 0) ? 1 : 0;
  sm2_coz_add_sub(rx[b], ry[b], rx[1 - b], ry[1 - b]);

  /* 1/Z of the final common Z without carrying Z through the ladder: it
   * follows from R1 - R0, Y of R_b and the input point's affine x and y. A
   * zero here means the ladder degenerated (or x = 0): no inverse exists. */
  u256 z;
  sub_p(z, rx[1], rx[0]);
  sm2p_mul(z, z, ry[b]);
  sm2p_mul(z, z, px);
  if (u256_is_zero(z)) {
    memset(result, 0, sizeof *result);
    return 0;
  }
  u256_inverse_mod(z, z, P);
  sm2p_mul(z, z, py);
  sm2p_mul(z, z, rx[b]);

  sm2_coz_add(rx[1 - b], ry[1 - b], rx[b], ry[b]);
  sm2_scale_by_z(rx[0], ry[0], z);
  u256_copy(result->x, rx[0]);
  u256_copy(result->y, ry[0]);
  if (sm2_point_is_zero(result))
    return 0;
  return 1;
}
