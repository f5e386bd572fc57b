/*
 * sm2_scalar.h - integers modulo the order of the SM2 group,
 * n = FFFFFFFE FFFFFFFF FFFFFFFF FFFFFFFF 7203DF6B 21C6052B 53BBF409 39D54123.
 *
 * An sm2_scalar holds its value in plain form, always fully reduced: every
 * function takes and returns values in [0, n), and two equal scalars have
 * equal limbs. Builds with SM2_ARITH_VERIFY defined check that invariant on
 * every input and output.
 *
 * Every function runs in constant time except those named _var, which are
 * for public values only (verification). Nothing allocates; nothing fails.
 * The output may be the same scalar as any input. Flags and results that are
 * truth values are 0 or 1.
 */
#ifndef CRYPTO_ENGINE_SM2_SCALAR_H
#define CRYPTO_ENGINE_SM2_SCALAR_H

#include <stdint.h>

#include "sm2_limb.h"

typedef struct {
  sm2_limb d[SM2_LIMBS];
} sm2_scalar;

/* A constant scalar from eight 32-bit words, most significant first; the
 * value must be below n. */
#define SM2_SCALAR_CONST(d7, d6, d5, d4, d3, d2, d1, d0) \
  {                                                      \
    SM2_LIMBS_CONST(d7, d6, d5, d4, d3, d2, d1, d0)      \
  }

/* r = 0. Also the way to wipe a scalar that held a secret. */
void sm2_scalar_clear(sm2_scalar *r);

/* r = v. */
void sm2_scalar_set_int(sm2_scalar *r, uint32_t v);

/* r = the 32 big-endian bytes in, reduced mod n (one subtraction suffices:
 * 2^256 < 2n). If overflow is not null, *overflow = 1 if in was n or more,
 * else 0. */
void sm2_scalar_set_b32(sm2_scalar *r, const uint8_t in[32], int *overflow);

/* out = a as 32 big-endian bytes. */
void sm2_scalar_get_b32(uint8_t out[32], const sm2_scalar *a);

/* 1 if a = 0, else 0. */
int sm2_scalar_is_zero(const sm2_scalar *a);

/* 1 if a = b, else 0. */
int sm2_scalar_equal(const sm2_scalar *a, const sm2_scalar *b);

/* 1 if a is even, else 0. */
int sm2_scalar_is_even(const sm2_scalar *a);

/* r = a if flag is 1, unchanged if flag is 0; flag must be 0 or 1. */
void sm2_scalar_cmov(sm2_scalar *r, const sm2_scalar *a, int flag);

/* r = a + b mod n. (r + k = n, say, is sm2_scalar_add then is_zero.) */
void sm2_scalar_add(sm2_scalar *r, const sm2_scalar *a, const sm2_scalar *b);

/* r = a - b mod n. */
void sm2_scalar_sub(sm2_scalar *r, const sm2_scalar *a, const sm2_scalar *b);

/* r = -a mod n (0 for a = 0). */
void sm2_scalar_negate(sm2_scalar *r, const sm2_scalar *a);

/* r = -r mod n if flag is 1, unchanged if flag is 0. With is_even this makes
 * any nonzero scalar odd (k or n - k) for a signed-window recoding. */
void sm2_scalar_cond_negate(sm2_scalar *r, int flag);

/* r = a * b mod n. */
void sm2_scalar_mul(sm2_scalar *r, const sm2_scalar *a, const sm2_scalar *b);

/* r = a^-1 mod n, by a fixed number of divsteps (sm2_modinv.h). a = 0 gives
 * r = 0 (0 is never an inverse, so callers may test for it). */
void sm2_scalar_inv(sm2_scalar *r, const sm2_scalar *a);

/* Bits offset .. offset + count - 1 of a, bit offset lowest, for count in
 * 1..32 and offset + count <= 256. offset and count must be public (a fixed
 * window or comb schedule); the value of a is not revealed. */
uint32_t sm2_scalar_get_bits(const sm2_scalar *a, unsigned offset, unsigned count);

/* The width-w NAF of a, for w in 2..8: wnaf[i] is 0 or odd with
 * |wnaf[i]| < 2^(w-1), no two nonzero digits lie within w positions of each
 * other, and a = sum of wnaf[i] * 2^i. Writes all 257 entries; returns the
 * number of digits up to the highest nonzero one (0 for a = 0). Variable
 * time: public scalars only. */
int sm2_scalar_wnaf_var(int8_t wnaf[257], const sm2_scalar *a, int w);

#endif /* CRYPTO_ENGINE_SM2_SCALAR_H */
