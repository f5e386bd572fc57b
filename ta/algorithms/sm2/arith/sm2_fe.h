/*
 * sm2_fe.h - elements of the SM2 prime field, modulo
 * p = 2^256 - 2^224 - 2^96 + 2^64 - 1
 *   = FFFFFFFE FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF 00000000 FFFFFFFF FFFFFFFF.
 *
 * An sm2_fe holds an element a in Montgomery form, as a R mod p for
 * R = 2^256, always fully reduced: the limbs lie in [0, p) on every input
 * and output, so there is no magnitude to track and no normalisation step;
 * two equal elements have equal limbs, and 0 (the form of 0) is all-zero
 * limbs. The form is internal: bytes, small integers and constants go in
 * and come out as plain values. Builds with SM2_ARITH_VERIFY defined check
 * the invariant on every input and output.
 *
 * Every function runs in constant time (no branch, loop bound or memory
 * index depends on a value) except those named _var, which are for public
 * values only. Nothing allocates; nothing fails. The output may be the same
 * element as any input. Flags and results that are truth values are 0 or 1.
 */
#ifndef CRYPTO_ENGINE_SM2_FE_H
#define CRYPTO_ENGINE_SM2_FE_H

#include <stdint.h>

#include "sm2_limb.h"

typedef struct {
  sm2_limb n[SM2_LIMBS];
} sm2_fe;

/* The Montgomery form of the value in v's limbs (below p), v R mod p, by
 * 256 doublings. Evaluated only at compile time, for SM2_FE_CONST. */
consteval sm2_fe sm2_fe_const_to_montgomery(sm2_fe v)
{
  const sm2_limb p[SM2_LIMBS] =
      SM2_LIMBS_CONST(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF);
  for (int k = 0; k < 256; k++) {
    sm2_limb out = 0, borrow = 0, d[SM2_LIMBS];
    for (int i = 0; i < SM2_LIMBS; i++) {
      sm2_limb next = v.n[i] >> (SM2_LIMB_BITS - 1);
      v.n[i] = (sm2_limb)(v.n[i] << 1) | out;
      out = next;
    }
    for (int i = 0; i < SM2_LIMBS; i++) {
      sm2_dlimb t = (sm2_dlimb)v.n[i] - p[i] - borrow;
      d[i] = (sm2_limb)t;
      borrow = (sm2_limb)(t >> SM2_LIMB_BITS) & 1;
    }
    if (out || !borrow)
      for (int i = 0; i < SM2_LIMBS; i++)
        v.n[i] = d[i];
  }
  return v;
}

/* The constant element of value (d7, ..., d0), eight 32-bit words, most
 * significant first; the value must be below p. Formed at compile time, for
 * tables in read-only data. */
/* clang-format off */
#define SM2_FE_CONST(d7, d6, d5, d4, d3, d2, d1, d0) \
  sm2_fe_const_to_montgomery(sm2_fe{SM2_LIMBS_CONST(d7, d6, d5, d4, d3, d2, d1, d0)})
/* clang-format on */

/* r = 0. Also the way to wipe an element that held a secret. */
void sm2_fe_clear(sm2_fe *r);

/* r = v. */
void sm2_fe_set_int(sm2_fe *r, uint32_t v);

/* r = the 32 big-endian bytes in, reduced mod p. Returns 1 if in was below p
 * (r is exactly in), 0 if in was p or more (r = in - p). */
int sm2_fe_set_b32(sm2_fe *r, const uint8_t in[32]);

/* out = a as 32 big-endian bytes. */
void sm2_fe_get_b32(uint8_t out[32], const sm2_fe *a);

/* 1 if a = 0, else 0. */
int sm2_fe_is_zero(const sm2_fe *a);

/* 1 if a = b, else 0. */
int sm2_fe_equal(const sm2_fe *a, const sm2_fe *b);

/* The lowest bit of a (0 or 1). */
int sm2_fe_is_odd(const sm2_fe *a);

/* r = a if flag is 1, r unchanged if flag is 0; flag must be 0 or 1. The same
 * memory accesses either way. */
void sm2_fe_cmov(sm2_fe *r, const sm2_fe *a, int flag);

/* r = a + b mod p. */
void sm2_fe_add(sm2_fe *r, const sm2_fe *a, const sm2_fe *b);

/* r = a - b mod p. */
void sm2_fe_sub(sm2_fe *r, const sm2_fe *a, const sm2_fe *b);

/* r = -a mod p (0 for a = 0). */
void sm2_fe_negate(sm2_fe *r, const sm2_fe *a);

/* r = a / 2 mod p. */
void sm2_fe_half(sm2_fe *r, const sm2_fe *a);

/* r = a * m mod p for any 32-bit m (small constants of the point formulas:
 * 2, 3, 4, 8). */
void sm2_fe_mul_int(sm2_fe *r, const sm2_fe *a, uint32_t m);

/* r = a * b mod p. */
void sm2_fe_mul(sm2_fe *r, const sm2_fe *a, const sm2_fe *b);

/* r = a^2 mod p; faster than sm2_fe_mul(r, a, a). */
void sm2_fe_sqr(sm2_fe *r, const sm2_fe *a);

/* r = a^-1 mod p, by a fixed number of divsteps (sm2_modinv.h). a = 0
 * gives r = 0 (0 is never an inverse, so callers may test for it). */
void sm2_fe_inv(sm2_fe *r, const sm2_fe *a);

/* The same result as sm2_fe_inv, in variable time (it stops once the gcd is
 * found, about a quarter sooner): public values only (verification). */
void sm2_fe_inv_var(sm2_fe *r, const sm2_fe *a);

#endif /* CRYPTO_ENGINE_SM2_FE_H */
