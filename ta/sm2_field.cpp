/*
 * sm2_field.cpp - multiplication modulo the SM2 prime with its fast
 * reduction.
 *
 * Since 2^256 = 2^224 + 2^96 - 2^64 + 1 (mod p), each high 32-bit word A8..A15
 * of a 512-bit product folds into fixed word positions of the low half. The
 * folding is the table of rows below, applied in order to the low half with
 * a signed counter of the carries and borrows out of bit 256.
 */
#include "sm2_field.h"

#include "tee_headers.h"

const u256 sm2p_prime = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff,
};

namespace {

/* One folding row: the words w0..w7 (w0 least significant) of a u256 built
 * from the product's words, added (+1) or subtracted (-1). A word entry j
 * names Aj (8..15); 0 is a zero word. A doubled row is shifted left by one
 * bit first, its lost top bit counted as a carry. */
struct fold_row {
  int8_t sign;
  uint8_t doubled;
  uint8_t word[8];
};

const fold_row fold_rows[17] = {
    {+1, 0, {8, 0, 0, 8, 0, 0, 0, 8}},
    {-1, 0, {0, 0, 8, 0, 0, 0, 0, 0}},
    {+1, 0, {9, 9, 0, 0, 9, 0, 0, 9}},
    {-1, 0, {0, 0, 9, 0, 0, 0, 0, 0}},
    {+1, 0, {10, 10, 0, 0, 0, 10, 0, 10}},
    {+1, 0, {11, 11, 0, 11, 0, 0, 11, 11}},
    {+1, 0, {12, 12, 0, 12, 12, 0, 0, 12}},
    {+1, 0, {0, 0, 0, 0, 0, 0, 0, 12}},
    {+1, 0, {13, 13, 0, 13, 13, 13, 0, 13}},
    {+1, 0, {13, 0, 0, 13, 0, 0, 0, 13}},
    {-1, 0, {0, 0, 13, 0, 0, 0, 0, 0}},
    {+1, 0, {14, 14, 0, 14, 14, 14, 14, 14}},
    {+1, 0, {14, 14, 0, 0, 14, 0, 0, 14}},
    {-1, 0, {0, 0, 14, 0, 0, 0, 0, 0}},
    {+1, 0, {15, 15, 0, 15, 15, 15, 15, 15}},
    {+1, 0, {15, 15, 0, 0, 0, 15, 0, 0}},
    {+1, 1, {0, 0, 0, 0, 0, 0, 0, 15}},
};

/* Fills row with the words the table names; returns the carry of doubling. */
int build_row(u256 row, const fold_row *spec, const u512 product)
{
  for (int i = 0; i < 8; i++) {
    uint8_t j = spec->word[i];
    if (j != 0)
      memcpy(row + 4 * i, product + 4 * j, 4);
    else
      memset(row + 4 * i, 0, 4);
  }
  return spec->doubled ? u256_shift_left(row, row, 1) : 0;
}

} // namespace

void sm2p_reduce(u256 out, const u512 product)
{
  u256 row;
  u256_copy(out, product);
  int c = 0;
  for (const fold_row &spec : fold_rows) {
    c += build_row(row, &spec, product);
    if (spec.sign > 0)
      c += u256_add(out, out, row);
    else
      c -= u256_sub(out, out, row);
  }
  /* Every high word has a positive net weight, so c * 2^256 + out is never
   * negative; at most 14 subtractions bring it below p. */
  while (c != 0 || u256_compare(out, sm2p_prime) >= 0)
    c -= u256_sub(out, out, sm2p_prime);
}

void sm2p_mul(u256 out, const u256 l, const u256 r)
{
  u512 product;
  u256_mul_full(product, l, r);
  sm2p_reduce(out, product);
}

void sm2p_square(u256 out, const u256 x)
{
  u512 product;
  u256_square_full(product, x);
  sm2p_reduce(out, product);
}
