/*
 * sm4_serial.h - SM4 one block after another, in constant time: CBC
 * encryption (each block needs the one before, so the bit-sliced batches of
 * sm4_sliced.h do not apply) and single blocks. No memory index and no
 * branch depends on the key or the data in any form.
 *
 * The forms:
 *  - portable: the S-box by logic on the four bytes of a word at once
 *    (sm4_sliced_tau), then L; every build has it;
 *  - ssse3 (x86-64): the S-box by nibble lookups in registers (pshufb,
 *    sm4_vperm.h), chosen at run time when the processor has SSSE3, so that
 *    a binary still runs on an x86-64 without it;
 *  - neon (AArch64 with Advanced SIMD): the same lookups with tbl.
 * sm4_serial_chained picks the fastest form the processor has; the others
 * are there for the tests, which run each.
 *
 * Why these: one block offers only four S-boxes a round, so logic on bit
 * slices (the 32-block form's way) leaves most of each word idle and pays
 * for the whole circuit each round; the nibble lookups cost a few shuffles
 * of one register. Measured on an x86-64 host, CBC encryption of 4 KiB:
 * ssse3 about 65 MB/s, portable about 12, OpenSSL's table-based SM4 about
 * 95. The same rounds compiled for AVX2 ran no faster (the chain of
 * dependent shuffles sets the pace, not the width), so there is no AVX2
 * form.
 *
 * Round keys are rk[0..31] in the order of use (encryption keys encrypt,
 * reversed keys decrypt).
 */
#ifndef CRYPTO_ENGINE_SM4_SERIAL_H
#define CRYPTO_ENGINE_SM4_SERIAL_H

#include <stdint.h>

enum sm4_serial_form {
  SM4_SERIAL_PORTABLE = 0,
  SM4_SERIAL_SSSE3 = 1,
  SM4_SERIAL_NEON = 2,
};
#define SM4_SERIAL_FORMS 3

/* 1 when this build and processor can run form, else 0. */
int sm4_serial_form_available(int32_t form);

/* The form sm4_serial_chained uses: the fastest available. */
int32_t sm4_serial_best_form(void);

/* The len bytes of in (len >= 0, a multiple of 16) chained: out block b =
 * E(in block b XOR c) with c = chain for block 0 and out block b - 1 after,
 * and chain left holding the last out block (unchanged for len 0). This is
 * CBC encryption; with a zero chain and one block, the block function. in
 * and out may be the same buffer; chain must not overlap either. */
void sm4_serial_chained(const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in, uint8_t *out);

/* The same in the given form; precondition: sm4_serial_form_available. */
void sm4_serial_chained_form(int32_t form, const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in,
                             uint8_t *out);

/* The SIMD forms' entry points (sm4_vperm_x86.cpp, sm4_vperm_neon.cpp). */
void sm4_serial_chained_ssse3(const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in, uint8_t *out);
void sm4_serial_chained_neon(const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in, uint8_t *out);

#endif /* CRYPTO_ENGINE_SM4_SERIAL_H */
