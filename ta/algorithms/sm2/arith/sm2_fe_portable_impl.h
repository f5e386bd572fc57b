/*
 * sm2_fe_portable_impl.h - the SM2 field's innermost steps, product and
 * low-half clearing in portable C++, for either limb width of sm2_limb.h:
 * the carries are kept in double limbs (signed where they may be
 * negative), and a product goes column by column and is then reduced as a
 * whole. Part of sm2_fe.cpp, through sm2_fe_form.h.
 */
#ifndef CRYPTO_ENGINE_SM2_FE_PORTABLE_IMPL_H
#define CRYPTO_ENGINE_SM2_FE_PORTABLE_IMPL_H

namespace {

/* A signed double limb, for carries that may be negative. */
#if SM2_LIMB_BITS == 64
__extension__ typedef __int128 sm2_sdlimb;
#else
typedef int64_t sm2_sdlimb;
#endif

/* The part of m * 2^bit that falls in limb j. Always inlined: at -Os
 * compilers keep it out of line otherwise, and then compute every offset at
 * run time. */
__attribute__((always_inline)) inline sm2_limb placed(sm2_limb m, int bit, int j)
{
  const int low = j * SM2_LIMB_BITS;
  if (bit >= low + SM2_LIMB_BITS || bit + SM2_LIMB_BITS <= low)
    return 0;
  return bit >= low ? m << (bit - low) : m >> (low - bit);
}

/* t[0..2 SM2_LIMBS] += m p for the m that clears t[0..SM2_LIMBS - 1]
 * (t[SM2_LIMBS..] zero), limb by limb: each m[i] * p is m[i] (2^64 + 2^256)
 * added and m[i] (2^224 + 2^96 + 1) subtracted at limb i (the last term
 * takes limb i to zero). The limbs are held in signed double limbs and
 * their carries left there until the end, so that each step is a few
 * additions, not a pass over the limbs. */
inline void clear_low_half(sm2_limb t[2 * SM2_LIMBS + 1])
{
  sm2_sdlimb w[2 * SM2_LIMBS + 1];
#pragma GCC unroll 16
  for (int j = 0; j <= 2 * SM2_LIMBS; j++)
    w[j] = j < SM2_LIMBS ? (sm2_sdlimb)t[j] : 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    /* w[i] less its low limb m is a multiple of 2^LIMB_BITS. */
    const sm2_limb m = (sm2_limb)w[i];
    w[i + 1] += (w[i] - (sm2_sdlimb)m) >> SM2_LIMB_BITS;
#pragma GCC unroll 16
    for (int j = 1; j <= SM2_LIMBS + 1; j++)
      w[i + j] +=
          (sm2_sdlimb)(placed(m, 64, j) | placed(m, 256, j)) - (sm2_sdlimb)(placed(m, 96, j) | placed(m, 224, j));
  }
  sm2_sdlimb acc = 0;
#pragma GCC unroll 16
  for (int j = SM2_LIMBS; j <= 2 * SM2_LIMBS; j++) {
    acc += w[j];
    t[j] = (sm2_limb)acc;
    acc >>= SM2_LIMB_BITS;
  }
}

/* One step of a product-scanning multiplication: the column accumulator
 * (acc[0], acc[1], acc[2]) += x * y. */
inline void mul_add(sm2_limb acc[3], sm2_limb x, sm2_limb y)
{
  const sm2_dlimb p = (sm2_dlimb)x * y;
  const sm2_dlimb low = (((sm2_dlimb)acc[1] << SM2_LIMB_BITS) | acc[0]) + p;
  acc[0] = (sm2_limb)low;
  acc[1] = (sm2_limb)(low >> SM2_LIMB_BITS);
  acc[2] += (sm2_limb)(low < p);
}

/* r = a b / R mod p, for a and b below p (not necessarily forms). */
void montgomery_mul(sm2_fe *r, const sm2_limb a[SM2_LIMBS], const sm2_limb b[SM2_LIMBS])
{
  /* Column by column, then reduced as a whole: without carry chains on the
   * flags, the lazy reduction is cheaper than a pass over the limbs per
   * row. */
  sm2_limb c[2 * SM2_LIMBS + 1];
  sm2_limb acc[3] = { 0, 0, 0 };
#pragma GCC unroll 16
  for (int k = 0; k < 2 * SM2_LIMBS - 1; k++) {
#pragma GCC unroll 8
    for (int i = k < SM2_LIMBS ? 0 : k - SM2_LIMBS + 1; i <= k && i < SM2_LIMBS; i++)
      mul_add(acc, a[i], b[k - i]);
    c[k] = next_column(acc);
  }
  c[2 * SM2_LIMBS - 1] = acc[0];
  montgomery_reduce(r, c);
}

}  // namespace

#endif /* CRYPTO_ENGINE_SM2_FE_PORTABLE_IMPL_H */
