/*
 * sm2_fe_form.h - chooses the form of the SM2 field's innermost steps; part
 * of sm2_fe.cpp, which includes it once, after its own helpers.
 *
 * Each form defines, in sm2_fe.cpp's unnamed namespace:
 *   mul_add(acc, x, y)       the column accumulator acc[0..2] += x y
 *   clear_low_half(t)        t[0..2 SM2_LIMBS] += m p for the m that clears
 *                            t[0..SM2_LIMBS - 1] (t[SM2_LIMBS..] zero)
 *   montgomery_mul(r, a, b)  r = a b / R mod p for a and b below p
 * over sm2_fe.cpp's prime, subtract_p_if_above, next_column and
 * montgomery_reduce. The forms:
 *   - 64-bit limbs on x86-64 or AArch64 with GCC or clang: the steps as
 *     carry chains on the flags, in assembly (sm2_fe_x86_64_impl.h,
 *     sm2_fe_aarch64_impl.h), the product row by row
 *     (sm2_fe_rows_impl.h);
 *   - elsewhere, or when SM2_FIELD_PORTABLE is defined (to test that form
 *     on those machines): portable steps for either limb width, the product
 *     column by column (sm2_fe_portable_impl.h).
 */
#ifndef CRYPTO_ENGINE_SM2_FE_FORM_H
#define CRYPTO_ENGINE_SM2_FE_FORM_H

#if SM2_LIMB_BITS == 64 && defined(__GNUC__) && !defined(SM2_FIELD_PORTABLE) && defined(__x86_64__)
#include "sm2_fe_x86_64_impl.h"
#include "sm2_fe_rows_impl.h"
#elif SM2_LIMB_BITS == 64 && defined(__GNUC__) && !defined(SM2_FIELD_PORTABLE) && defined(__aarch64__)
#include "sm2_fe_aarch64_impl.h"
#include "sm2_fe_rows_impl.h"
#else
#include "sm2_fe_portable_impl.h"
#endif

#endif /* CRYPTO_ENGINE_SM2_FE_FORM_H */
