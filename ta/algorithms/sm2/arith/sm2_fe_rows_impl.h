/*
 * sm2_fe_rows_impl.h - the SM2 field's product and low-half clearing over
 * the carry-chain steps of sm2_fe_x86_64_impl.h or sm2_fe_aarch64_impl.h:
 * a product goes row by row, each row added by one chain and the limb it
 * finished cleared at once. Part of sm2_fe.cpp, through sm2_fe_form.h.
 */
#ifndef CRYPTO_ENGINE_SM2_FE_ROWS_IMPL_H
#define CRYPTO_ENGINE_SM2_FE_ROWS_IMPL_H

namespace {

/* t[0..2 SM2_LIMBS] += m p for the m that clears t[0..SM2_LIMBS - 1]
 * (t[SM2_LIMBS..] zero), one limb after another. */
__attribute__((always_inline)) inline void clear_low_half(sm2_limb t[2 * SM2_LIMBS + 1])
{
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    clear_low_limb(t + i);
}

/* r = a b / R mod p, for a and b below p (not necessarily forms). */
void montgomery_mul(sm2_fe *r, const sm2_limb a[SM2_LIMBS], const sm2_limb b[SM2_LIMBS])
{
  /* Row i adds a[i] * b at limb i, then limb i is cleared. Before row i the
   * value from limb i up is below 2p, so the row leaves it below
   * 2^LIMB_BITS (p + 1): its carry goes no further than limb
   * i + SM2_LIMBS + 1. After clearing it is again below 2p, as
   * (2p + 2 (2^LIMB_BITS - 1) p) / 2^LIMB_BITS = 2p. */
  sm2_limb t[2 * SM2_LIMBS + 1];
#pragma GCC unroll 16
  for (int j = 0; j <= 2 * SM2_LIMBS; j++)
    t[j] = 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    add_row(t + i, a[i], b);
    clear_low_limb(t + i);
  }
  SM2_VERIFY_CHECK(t[2 * SM2_LIMBS] <= 1);
  subtract_p_if_above(r, t + SM2_LIMBS, t[2 * SM2_LIMBS]);
}

}  // namespace

#endif /* CRYPTO_ENGINE_SM2_FE_ROWS_IMPL_H */
