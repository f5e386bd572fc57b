/*
 * sm2_base_table.h - the fixed multiples of G in read-only data, affine:
 * the table of sm2_mul_base, entry [i][j] = (j + 1) * 16^i * G for the 64
 * windows of 4 bits of a scalar and the digit magnitudes 1..8 (32 KiB), and
 * the odd multiples of the verification's width-8 NAF, entry j =
 * (2j + 1) * G for j = 0..63 (4 KiB). The definitions in
 * sm2_base_table.cpp are written by tools/sm2-base-table; a unit test
 * compares every entry with OpenSSL's multiples of G.
 */
#ifndef CRYPTO_ENGINE_SM2_BASE_TABLE_H
#define CRYPTO_ENGINE_SM2_BASE_TABLE_H

#include "sm2_point.h"

#define SM2_BASE_TABLE_ROWS    64
#define SM2_BASE_TABLE_ENTRIES 8

extern const sm2_apoint sm2_base_table[SM2_BASE_TABLE_ROWS][SM2_BASE_TABLE_ENTRIES];

#define SM2_BASE_ODD_MULTIPLES 64

extern const sm2_apoint sm2_base_odd_multiples[SM2_BASE_ODD_MULTIPLES];

#endif /* CRYPTO_ENGINE_SM2_BASE_TABLE_H */
