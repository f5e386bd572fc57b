/*
 * sm2_fe_x86_64_impl.h - the SM2 field's innermost steps for 64-bit limbs on
 * x86-64, each written as one carry chain on the flags in assembly: the
 * compilers do not produce such chains from the double-limb arithmetic.
 * Part of sm2_fe.cpp, which sm2_fe_form.h chooses it for; the product and
 * the reduction built on these steps are sm2_fe_rows_impl.h's.
 */
#ifndef CRYPTO_ENGINE_SM2_FE_X86_64_IMPL_H
#define CRYPTO_ENGINE_SM2_FE_X86_64_IMPL_H

namespace {

/* t[0..SM2_LIMBS + 1] += t[0] * p, which clears t[0]; the value must stay
 * below 2^(64 (SM2_LIMBS + 2)). t0 * p is t0 * (2^64 + 2^256) added and
 * t0 * (2^96 + 2^224) subtracted above limb 0 (where t0 - t0 = 0): two carry
 * chains over limbs 1..5 (compilers split them, keeping carries in
 * registers of their own). */
__attribute__((always_inline)) inline void clear_low_limb(sm2_limb *t)
{
  const sm2_limb m = t[0];
  sm2_limb lo = m << 32, hi = m >> 32;
  __asm__("addq %[m], %[t1]\n\t"
          "adcq $0, %[t2]\n\t"
          "adcq $0, %[t3]\n\t"
          "adcq %[m], %[t4]\n\t"
          "adcq $0, %[t5]\n\t"
          "subq %[lo], %[t1]\n\t"
          "sbbq %[hi], %[t2]\n\t"
          "sbbq %[lo], %[t3]\n\t"
          "sbbq %[hi], %[t4]\n\t"
          "sbbq $0, %[t5]"
          : [t1] "+r"(t[1]), [t2] "+r"(t[2]), [t3] "+r"(t[3]), [t4] "+r"(t[4]), [t5] "+r"(t[5])
          : [m] "r"(m), [lo] "r"(lo), [hi] "r"(hi)
          : "cc");
  t[0] = 0;
}

/* One step of a product-scanning multiplication: the column accumulator
 * (acc[0], acc[1], acc[2]) += x * y. */
inline void mul_add(sm2_limb acc[3], sm2_limb x, sm2_limb y)
{
  /* One multiply and one carry chain; the compiler's own code for this
   * step keeps each carry in a byte register and widens it. */
  sm2_limb hi;
  __asm__("mulq %[y]\n\t"
          "addq %%rax, %[a0]\n\t"
          "adcq %%rdx, %[a1]\n\t"
          "adcq $0, %[a2]"
          : [a0] "+r"(acc[0]), [a1] "+r"(acc[1]), [a2] "+r"(acc[2]), "+a"(x), "=d"(hi)
          : [y] "rm"(y)
          : "cc");
  (void)hi;
}

/* t[0..SM2_LIMBS + 1] += x * b, for a sum that fits. */
__attribute__((always_inline)) inline void add_row(sm2_limb *t, sm2_limb x, const sm2_limb b[SM2_LIMBS])
{
  /* The even products, then the odd ones, each pair added by one chain;
   * the multiplications write the flags, so each chain follows its pair. */
  sm2_limb lo, hi, rax, rdx;
  __asm__("movq %[x], %%rax\n\t"
          "mulq %[b0]\n\t"
          "movq %%rax, %[lo]\n\t"
          "movq %%rdx, %[hi]\n\t"
          "movq %[x], %%rax\n\t"
          "mulq %[b2]\n\t"
          "addq %[lo], %[t0]\n\t"
          "adcq %[hi], %[t1]\n\t"
          "adcq %%rax, %[t2]\n\t"
          "adcq %%rdx, %[t3]\n\t"
          "adcq $0, %[t4]\n\t"
          "adcq $0, %[t5]\n\t"
          "movq %[x], %%rax\n\t"
          "mulq %[b1]\n\t"
          "movq %%rax, %[lo]\n\t"
          "movq %%rdx, %[hi]\n\t"
          "movq %[x], %%rax\n\t"
          "mulq %[b3]\n\t"
          "addq %[lo], %[t1]\n\t"
          "adcq %[hi], %[t2]\n\t"
          "adcq %%rax, %[t3]\n\t"
          "adcq %%rdx, %[t4]\n\t"
          "adcq $0, %[t5]"
          : [t0] "+r"(t[0]), [t1] "+r"(t[1]), [t2] "+r"(t[2]), [t3] "+r"(t[3]), [t4] "+r"(t[4]), [t5] "+r"(t[5]),
            [lo] "=&r"(lo), [hi] "=&r"(hi), "=&a"(rax), "=&d"(rdx)
          : [x] "rm"(x), [b0] "m"(b[0]), [b1] "m"(b[1]), [b2] "m"(b[2]), [b3] "m"(b[3])
          : "cc");
  (void)rax;
  (void)rdx;
}

}  // namespace

#endif /* CRYPTO_ENGINE_SM2_FE_X86_64_IMPL_H */
