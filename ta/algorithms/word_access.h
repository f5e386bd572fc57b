/*
 * word_access.h - 32-bit words of big-endian byte strings and rotations, as
 * SM3 and SM4 read and write them. Header-only; constant time.
 */
#ifndef CRYPTO_ENGINE_WORD_ACCESS_H
#define CRYPTO_ENGINE_WORD_ACCESS_H

#include <stdint.h>

/* The four bytes at p, most significant first. */
static inline uint32_t load_be32(const uint8_t *p)
{
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

/* Writes v at p, most significant byte first. */
static inline void store_be32(uint8_t *p, uint32_t v)
{
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

/* x rotated left by n bits, n in 0..31; the masked right shift keeps n = 0
 * defined. */
static constexpr uint32_t rotl(uint32_t x, uint32_t n)
{
  return (x << n) | (x >> ((32u - n) & 31u));
}

#endif /* CRYPTO_ENGINE_WORD_ACCESS_H */
