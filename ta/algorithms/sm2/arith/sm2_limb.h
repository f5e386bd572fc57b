/*
 * sm2_limb.h - the machine word under the SM2 field and scalar arithmetic.
 *
 * Both layers store a 256-bit value as SM2_LIMBS limbs, least significant
 * first. Where the compiler has 128-bit products the limbs are 64 bits wide
 * (4 limbs); otherwise, or when SM2_FIELD_LIMB32 is defined (to test that
 * form on a 64-bit host), they are 32 bits wide (8 limbs). A double limb
 * holds a full limb product.
 *
 * SM2_LIMBS_CONST builds a limb initialiser from eight 32-bit words, most
 * significant first, so tables in read-only data are written once for both
 * forms.
 */
#ifndef CRYPTO_ENGINE_SM2_LIMB_H
#define CRYPTO_ENGINE_SM2_LIMB_H

#include <stdint.h>

#if defined(__SIZEOF_INT128__) && !defined(SM2_FIELD_LIMB32)
#define SM2_LIMB_BITS 64
typedef uint64_t sm2_limb;
__extension__ typedef unsigned __int128 sm2_dlimb;
/* clang-format off */
#define SM2_LIMBS_CONST(d7, d6, d5, d4, d3, d2, d1, d0)            \
  {(uint64_t)(d0) | ((uint64_t)(d1) << 32),                         \
   (uint64_t)(d2) | ((uint64_t)(d3) << 32),                         \
   (uint64_t)(d4) | ((uint64_t)(d5) << 32),                         \
   (uint64_t)(d6) | ((uint64_t)(d7) << 32)}
/* clang-format on */
#else
#define SM2_LIMB_BITS 32
typedef uint32_t sm2_limb;
typedef uint64_t sm2_dlimb;
/* clang-format off */
#define SM2_LIMBS_CONST(d7, d6, d5, d4, d3, d2, d1, d0) \
  {(uint32_t)(d0), (uint32_t)(d1), (uint32_t)(d2), (uint32_t)(d3), \
   (uint32_t)(d4), (uint32_t)(d5), (uint32_t)(d6), (uint32_t)(d7)}
/* clang-format on */
#endif

#define SM2_LIMBS (256 / SM2_LIMB_BITS)

#endif /* CRYPTO_ENGINE_SM2_LIMB_H */
