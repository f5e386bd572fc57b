/*
 * sm4_pkcs7.cpp - constant-time check of PKCS#7 padding (see sm4_pkcs7.h).
 */
#include "sm4_pkcs7.h"

#include "secret_check.h"

/* All ones when a < b, else 0; a and b below 2^31. */
static uint32_t mask_less(uint32_t a, uint32_t b)
{
  return 0u - ((a - b) >> 31);
}

uint32_t sm4_pkcs7_padding_length(const uint8_t block[16])
{
  const uint32_t p = block[15];
  /* Any bit set in bad refuses the block: p of 0 or above 16, or a byte of
   * the last p that differs from p. */
  uint32_t bad = ~mask_less(0, p) | mask_less(16, p);
  for (uint32_t i = 0; i < 16; i++) {
    /* Byte i lies in the padding when i + p >= 16. */
    const uint32_t in_padding = ~mask_less(i + p, 16);
    bad |= in_padding & (block[i] ^ p);
  }
  /* All ones when bad is 0: bad | -bad has its top bit set for any other
   * value. */
  const uint32_t good = ((bad | (0u - bad)) >> 31) - 1u;
  uint32_t length = p & good;
  SECRET_BECOMES_PUBLIC(&length, sizeof length);
  return length;
}
