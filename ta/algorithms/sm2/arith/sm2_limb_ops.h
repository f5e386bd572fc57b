/*
 * sm2_limb_ops.h - constant-time steps on 256-bit limb arrays, shared by the
 * field (sm2_fe.cpp) and scalar (sm2_scalar.cpp) layers.
 *
 * Carries and comparisons become masks, never branches. A mask is all ones
 * or all zeros; it passes through an empty asm statement so the compiler
 * cannot see that it takes only two values and turn its use back into a
 * branch.
 */
#ifndef CRYPTO_ENGINE_SM2_LIMB_OPS_H
#define CRYPTO_ENGINE_SM2_LIMB_OPS_H

#include <stddef.h>
#include <stdint.h>

#include "sm2_limb.h"
#include "sm2_verify.h"

static inline sm2_limb sm2_limb_opaque(sm2_limb x)
{
#if defined(__GNUC__)
  __asm__("" : "+r"(x));
#endif
  return x;
}

/* All ones for bit = 1, zero for bit = 0. */
static inline sm2_limb sm2_limb_mask(sm2_limb bit)
{
  return sm2_limb_opaque((sm2_limb)0 - bit);
}

/* *r = a + b + carry for a carry of 0 or 1; returns the carry out. On
 * x86-64 the compiler's add-with-carry builtins give plain adc chains, which
 * it does not find for the double-limb form (SM2_FIELD_PORTABLE, as in
 * sm2_fe.cpp, keeps the double-limb form). */
static inline sm2_limb sm2_addc(sm2_limb a, sm2_limb b, sm2_limb carry, sm2_limb *r)
{
#if SM2_LIMB_BITS == 64 && defined(__x86_64__) && defined(__GNUC__) && !defined(SM2_FIELD_PORTABLE)
  unsigned long long out;
  sm2_limb c = __builtin_ia32_addcarryx_u64((unsigned char)carry, a, b, &out);
  *r = out;
  return c;
#else
  sm2_dlimb t = (sm2_dlimb)a + b + carry;
  *r = (sm2_limb)t;
  return (sm2_limb)(t >> SM2_LIMB_BITS);
#endif
}

/* *r = a - b - borrow for a borrow of 0 or 1; returns the borrow out. */
static inline sm2_limb sm2_subb(sm2_limb a, sm2_limb b, sm2_limb borrow, sm2_limb *r)
{
#if SM2_LIMB_BITS == 64 && defined(__x86_64__) && defined(__GNUC__) && !defined(SM2_FIELD_PORTABLE)
  unsigned long long out;
  /* The same subtract-with-borrow step under its GCC and its clang name. */
#if defined(__clang__)
  sm2_limb c = __builtin_ia32_subborrow_u64((unsigned char)borrow, a, b, &out);
#else
  sm2_limb c = __builtin_ia32_sbb_u64((unsigned char)borrow, a, b, &out);
#endif
  *r = out;
  return c;
#else
  sm2_dlimb t = (sm2_dlimb)a - b - borrow;
  *r = (sm2_limb)t;
  return (sm2_limb)(t >> SM2_LIMB_BITS) & 1;
#endif
}

/* r = a + b; returns the carry out of the top limb (0 or 1). */
static inline sm2_limb sm2_limbs_add(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_limb b[SM2_LIMBS])
{
  sm2_limb carry = 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    carry = sm2_addc(a[i], b[i], carry, &r[i]);
  return carry;
}

/* r = a - b mod 2^256; returns the borrow out of the top limb (0 or 1). */
static inline sm2_limb sm2_limbs_sub(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_limb b[SM2_LIMBS])
{
  sm2_limb borrow = 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    borrow = sm2_subb(a[i], b[i], borrow, &r[i]);
  return borrow;
}

/* r = mask ? a : b, for a mask of all ones or all zeros. */
static inline void sm2_limbs_select(sm2_limb r[SM2_LIMBS], sm2_limb mask, const sm2_limb a[SM2_LIMBS],
                                    const sm2_limb b[SM2_LIMBS])
{
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    r[i] = (a[i] & mask) | (b[i] & ~mask);
}

/* r = (a + b) mod m, for a, b < m: the sum less m unless that borrows
 * without the sum having carried out. */
static inline void sm2_limbs_add_mod(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_limb b[SM2_LIMBS],
                                     const sm2_limb m[SM2_LIMBS])
{
  sm2_limb s[SM2_LIMBS], d[SM2_LIMBS];
  sm2_limb carry = sm2_limbs_add(s, a, b);
  sm2_limb borrow = sm2_limbs_sub(d, s, m);
  /* a + b < 2m: keep s only when it is below m, i.e. no carry and a borrow
   * (a carry comes with a borrow). Then, and only then, the subtraction
   * taken one limb further, carry - borrow, is all ones. */
  sm2_limb keep_s;
  sm2_subb(carry, 0, borrow, &keep_s);
  sm2_limbs_select(r, sm2_limb_opaque(keep_s), s, d);
}

/* r = (a - b) mod m, for a, b < m: m added back when the difference borrows. */
static inline void sm2_limbs_sub_mod(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_limb b[SM2_LIMBS],
                                     const sm2_limb m[SM2_LIMBS])
{
  sm2_limb d[SM2_LIMBS], masked[SM2_LIMBS];
  sm2_limb mask = sm2_limb_mask(sm2_limbs_sub(d, a, b));
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    masked[i] = m[i] & mask;
  sm2_limbs_add(r, d, masked);
}

/* 1 if every limb is zero, else 0. */
static inline int sm2_limbs_is_zero(const sm2_limb a[SM2_LIMBS])
{
  sm2_limb acc = 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    acc |= a[i];
  return (int)(((acc | ((sm2_limb)0 - acc)) >> (SM2_LIMB_BITS - 1)) ^ 1);
}

/* 1 if a and b hold the same limbs, else 0. */
static inline int sm2_limbs_equal(const sm2_limb a[SM2_LIMBS], const sm2_limb b[SM2_LIMBS])
{
  sm2_limb d[SM2_LIMBS];
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    d[i] = a[i] ^ b[i];
  return sm2_limbs_is_zero(d);
}

/* 1 if a < m (the borrow of a - m), else 0; for the invariant checks. */
static inline int sm2_limbs_below(const sm2_limb a[SM2_LIMBS], const sm2_limb m[SM2_LIMBS])
{
  sm2_limb d[SM2_LIMBS];
  return (int)sm2_limbs_sub(d, a, m);
}

/* Limbs from 32 big-endian bytes, and back. */
static inline void sm2_limbs_from_b32(sm2_limb r[SM2_LIMBS], const uint8_t in[32])
{
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_limb v = 0;
    const uint8_t *src = in + 32 - (i + 1) * (SM2_LIMB_BITS / 8);
#pragma GCC unroll 8
    for (int j = 0; j < SM2_LIMB_BITS / 8; j++)
      v = (v << 8) | src[j];
    r[i] = v;
  }
}

static inline void sm2_limbs_to_b32(uint8_t out[32], const sm2_limb a[SM2_LIMBS])
{
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    uint8_t *dst = out + 32 - (i + 1) * (SM2_LIMB_BITS / 8);
#pragma GCC unroll 8
    for (int j = 0; j < SM2_LIMB_BITS / 8; j++)
      dst[j] = (uint8_t)(a[i] >> (SM2_LIMB_BITS - 8 * (j + 1)));
  }
}

/* Overwrites a local that held a secret in a way the compiler keeps. */
static inline void sm2_limbs_wipe(void *p, size_t len)
{
  volatile uint8_t *v = (volatile uint8_t *)p;
  for (size_t i = 0; i < len; i++)
    v[i] = 0;
}

#endif /* CRYPTO_ENGINE_SM2_LIMB_OPS_H */
