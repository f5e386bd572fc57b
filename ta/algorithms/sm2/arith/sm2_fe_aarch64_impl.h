/*
 * sm2_fe_aarch64_impl.h - the SM2 field's innermost steps for 64-bit limbs on
 * AArch64, each written as one carry chain on the flags in assembly: the
 * compilers do not produce such chains from the double-limb arithmetic.
 * Part of sm2_fe.cpp, which sm2_fe_form.h chooses it for; the product and
 * the reduction built on these steps are sm2_fe_rows_impl.h's.
 */
#ifndef CRYPTO_ENGINE_SM2_FE_AARCH64_IMPL_H
#define CRYPTO_ENGINE_SM2_FE_AARCH64_IMPL_H

namespace {

/* t[0..SM2_LIMBS + 1] += t[0] * p, which clears t[0]; the value must stay
 * below 2^(64 (SM2_LIMBS + 2)). t0 * p is t0 * (2^64 + 2^256) added and
 * t0 * (2^96 + 2^224) subtracted above limb 0 (where t0 - t0 = 0): two carry
 * chains over limbs 1..5 (compilers split them, keeping carries in
 * registers of their own). */
__attribute__((always_inline)) inline void clear_low_limb(sm2_limb *t)
{
  const sm2_limb m = t[0];
  sm2_limb lo, hi;
  __asm__("lsl %[lo], %[m], #32\n\t"
          "lsr %[hi], %[m], #32\n\t"
          "adds %[t1], %[t1], %[m]\n\t"
          "adcs %[t2], %[t2], xzr\n\t"
          "adcs %[t3], %[t3], xzr\n\t"
          "adcs %[t4], %[t4], %[m]\n\t"
          "adc %[t5], %[t5], xzr\n\t"
          "subs %[t1], %[t1], %[lo]\n\t"
          "sbcs %[t2], %[t2], %[hi]\n\t"
          "sbcs %[t3], %[t3], %[lo]\n\t"
          "sbcs %[t4], %[t4], %[hi]\n\t"
          "sbc %[t5], %[t5], xzr"
          : [t1] "+r"(t[1]), [t2] "+r"(t[2]), [t3] "+r"(t[3]), [t4] "+r"(t[4]), [t5] "+r"(t[5]), [lo] "=&r"(lo),
            [hi] "=&r"(hi)
          : [m] "r"(m)
          : "cc");
  t[0] = 0;
}

/* One step of a product-scanning multiplication: the column accumulator
 * (acc[0], acc[1], acc[2]) += x * y. */
inline void mul_add(sm2_limb acc[3], sm2_limb x, sm2_limb y)
{
  sm2_limb lo, hi;
  __asm__("mul %[lo], %[x], %[y]\n\t"
          "umulh %[hi], %[x], %[y]\n\t"
          "adds %[a0], %[a0], %[lo]\n\t"
          "adcs %[a1], %[a1], %[hi]\n\t"
          "adc %[a2], %[a2], xzr"
          : [a0] "+r"(acc[0]), [a1] "+r"(acc[1]), [a2] "+r"(acc[2]), [lo] "=&r"(lo), [hi] "=&r"(hi)
          : [x] "r"(x), [y] "r"(y)
          : "cc");
}

/* t[0..SM2_LIMBS + 1] += x * b, for a sum that fits. */
__attribute__((always_inline)) inline void add_row(sm2_limb *t, sm2_limb x, const sm2_limb b[SM2_LIMBS])
{
  sm2_limb l0, h0, l1, h1, l2, h2, l3, h3;
  __asm__("mul %[l0], %[x], %[b0]\n\t"
          "umulh %[h0], %[x], %[b0]\n\t"
          "mul %[l2], %[x], %[b2]\n\t"
          "umulh %[h2], %[x], %[b2]\n\t"
          "mul %[l1], %[x], %[b1]\n\t"
          "umulh %[h1], %[x], %[b1]\n\t"
          "mul %[l3], %[x], %[b3]\n\t"
          "umulh %[h3], %[x], %[b3]\n\t"
          "adds %[t0], %[t0], %[l0]\n\t"
          "adcs %[t1], %[t1], %[h0]\n\t"
          "adcs %[t2], %[t2], %[l2]\n\t"
          "adcs %[t3], %[t3], %[h2]\n\t"
          "adcs %[t4], %[t4], xzr\n\t"
          "adc %[t5], %[t5], xzr\n\t"
          "adds %[t1], %[t1], %[l1]\n\t"
          "adcs %[t2], %[t2], %[h1]\n\t"
          "adcs %[t3], %[t3], %[l3]\n\t"
          "adcs %[t4], %[t4], %[h3]\n\t"
          "adc %[t5], %[t5], xzr"
          : [t0] "+r"(t[0]), [t1] "+r"(t[1]), [t2] "+r"(t[2]), [t3] "+r"(t[3]), [t4] "+r"(t[4]), [t5] "+r"(t[5]),
            [l0] "=&r"(l0), [h0] "=&r"(h0), [l1] "=&r"(l1), [h1] "=&r"(h1), [l2] "=&r"(l2), [h2] "=&r"(h2),
            [l3] "=&r"(l3), [h3] "=&r"(h3)
          : [x] "r"(x), [b0] "r"(b[0]), [b1] "r"(b[1]), [b2] "r"(b[2]), [b3] "r"(b[3])
          : "cc");
}

}  // namespace

#endif /* CRYPTO_ENGINE_SM2_FE_AARCH64_IMPL_H */
