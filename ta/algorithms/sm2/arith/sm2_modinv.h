/*
 * sm2_modinv.h - constant-time inversion modulo an odd modulus below 2^256,
 * shared by the field (mod p) and scalar (mod n) layers.
 *
 * The method is the divstep iteration of Bernstein and Yang ("Fast
 * constant-time gcd computation and modular inversion", 2019): a fixed
 * number of steps, each a masked swap and add, batched so that one batch of
 * steps works on machine words and its 2x2 transition matrix is then applied
 * to the full numbers. Nothing branches on or indexes by the value.
 */
#ifndef CRYPTO_ENGINE_SM2_MODINV_H
#define CRYPTO_ENGINE_SM2_MODINV_H

#include <stdint.h>

#include "sm2_limb.h"

typedef struct {
  sm2_limb modulus[SM2_LIMBS]; /* odd */
  /* modulus^-1 mod 2^62; the 32-bit-limb form uses its low 30 bits. */
  uint64_t modulus_inv62;
} sm2_modinv_modulus;

/* r = a^-1 mod m for 0 < a < m with gcd(a, m) = 1 (m prime: any such a);
 * a = 0 gives r = 0. r may alias a. */
void sm2_modinv(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_modinv_modulus *m);

/* The same result for public a only: it stops once the gcd is found, so
 * its time depends on a. */
void sm2_modinv_var(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_modinv_modulus *m);

#endif /* CRYPTO_ENGINE_SM2_MODINV_H */
