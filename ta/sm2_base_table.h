/*
 * sm2_base_table.h - the fixed-base table of sm2_mul_base: entry [i][j] is
 * the affine point (j + 1) * 16^i * G, for the 64 windows of 4 bits of a
 * scalar and the digit magnitudes 1..8 (32 KiB of read-only data with
 * either limb width). The definition
 * in sm2_base_table.cpp is written by tools/sm2-base-table; a unit test
 * compares every entry with OpenSSL's multiples of G.
 */
#ifndef CRYPTO_ENGINE_SM2_BASE_TABLE_H
#define CRYPTO_ENGINE_SM2_BASE_TABLE_H

#include "sm2_point.h"

#define SM2_BASE_TABLE_ROWS 64
#define SM2_BASE_TABLE_ENTRIES 8

extern const sm2_apoint sm2_base_table[SM2_BASE_TABLE_ROWS][SM2_BASE_TABLE_ENTRIES];

#endif /* CRYPTO_ENGINE_SM2_BASE_TABLE_H */
