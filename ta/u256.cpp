/*
 * u256.cpp - 256-bit integers of 8-bit digits: plain operations, full
 * products by product scanning, generic modular arithmetic.
 *
 * Digit products are 16 bits wide and accumulate in a 16-bit running value
 * plus an 8-bit overflow digit, so nothing wider than 16 bits is needed.
 */
#include "u256.h"

#include "tee_headers.h"

void u256_clear(u256 x)
{
  memset(x, 0, 32);
}

int u256_is_zero(const u256 x)
{
  uint8_t any = 0;
  for (int i = 0; i < 32; i++)
    any |= x[i];
  return any == 0;
}

uint8_t u256_test_bit(const u256 x, uint32_t i)
{
  return (uint8_t)(x[i / 8] & (1u << (i % 8)));
}

int u256_digit_count(const u256 x)
{
  int count = 32;
  while (count > 0 && x[count - 1] == 0)
    count--;
  return count;
}

int u256_bit_count(const u256 x)
{
  int digits = u256_digit_count(x);
  if (digits == 0)
    return 0;
  int bits = 0;
  for (uint8_t top = x[digits - 1]; top != 0; top >>= 1)
    bits++;
  return 8 * (digits - 1) + bits;
}

void u256_copy(u256 out, const u256 x)
{
  memmove(out, x, 32);
}

int u256_compare(const u256 l, const u256 r)
{
  for (int i = 31; i >= 0; i--) {
    if (l[i] > r[i])
      return 1;
    if (l[i] < r[i])
      return -1;
  }
  return 0;
}

uint8_t u256_shift_left(u256 out, const u256 x, uint32_t s)
{
  uint8_t carry = 0;
  for (int i = 0; i < 32; i++) {
    uint8_t digit = x[i];
    out[i] = (uint8_t)((digit << s) | carry);
    carry = (uint8_t)(digit >> (8 - s));
  }
  return carry;
}

void u256_shift_right1(u256 x)
{
  uint8_t carry = 0;
  for (int i = 31; i >= 0; i--) {
    uint8_t digit = x[i];
    x[i] = (uint8_t)((digit >> 1) | carry);
    carry = (uint8_t)(digit << 7);
  }
}

uint8_t u256_add(u256 out, const u256 l, const u256 r)
{
  unsigned carry = 0;
  for (int i = 0; i < 32; i++) {
    unsigned sum = (unsigned)l[i] + r[i] + carry;
    out[i] = (uint8_t)sum;
    carry = sum >> 8;
  }
  return (uint8_t)carry;
}

uint8_t u256_sub(u256 out, const u256 l, const u256 r)
{
  unsigned borrow = 0;
  for (int i = 0; i < 32; i++) {
    unsigned diff = (unsigned)l[i] - r[i] - borrow;
    out[i] = (uint8_t)diff;
    borrow = (diff >> 8) & 1;
  }
  return (uint8_t)borrow;
}

/* Adds one 16-bit product to the column accumulator (running, overflow). */
static inline void accumulate(uint16_t *running, uint8_t *overflow, uint16_t product)
{
  uint16_t before = *running;
  *running = (uint16_t)(before + product);
  if (*running < before)
    (*overflow)++;
}

/* Writes the finished column digit and moves the accumulator down a digit. */
static inline uint8_t next_column(uint16_t *running, uint8_t *overflow)
{
  uint8_t digit = (uint8_t)*running;
  *running = (uint16_t)((*running >> 8) | (*overflow << 8));
  *overflow = 0;
  return digit;
}

void u256_mul_full(u512 out, const u256 l, const u256 r)
{
  uint16_t running = 0;
  uint8_t overflow = 0;
  for (int k = 0; k < 63; k++) {
    for (int i = k > 31 ? k - 31 : 0; i <= k && i <= 31; i++)
      accumulate(&running, &overflow, (uint16_t)(l[i] * r[k - i]));
    out[k] = next_column(&running, &overflow);
  }
  out[63] = (uint8_t)running;
}

void u256_square_full(u512 out, const u256 x)
{
  uint16_t running = 0;
  uint8_t overflow = 0;
  for (int k = 0; k < 63; k++) {
    for (int i = k > 31 ? k - 31 : 0; i <= k - i; i++) {
      uint16_t product = (uint16_t)(x[i] * x[k - i]);
      if (i < k - i) {
        /* A cross product counts twice: its top bit leaves the 16 bits. */
        overflow = (uint8_t)(overflow + (product >> 15));
        product = (uint16_t)(product << 1);
      }
      accumulate(&running, &overflow, product);
    }
    out[k] = next_column(&running, &overflow);
  }
  out[63] = (uint8_t)running;
}

void u256_add_mod(u256 out, const u256 l, const u256 r, const u256 m)
{
  uint8_t carry = u256_add(out, l, r);
  if (carry || u256_compare(out, m) >= 0)
    u256_sub(out, out, m);
}

void u256_sub_mod(u256 out, const u256 l, const u256 r, const u256 m)
{
  if (u256_sub(out, l, r))
    u256_add(out, out, m);
}

void u256_reduce_once(u256 out, const u256 x, const u256 m)
{
  u256_copy(out, x);
  if (u256_compare(out, m) >= 0)
    u256_sub(out, out, m);
}

void u256_halve_mod(u256 x, const u256 m)
{
  uint8_t carry = 0;
  if (x[0] & 1)
    carry = u256_add(x, x, m);
  u256_shift_right1(x);
  x[31] = (uint8_t)(x[31] | (carry << 7));
}

/* Bit length of a 512-bit value. */
static int u512_bit_count(const u512 x)
{
  int high = u256_bit_count(x + 32);
  return high != 0 ? high + 256 : u256_bit_count(x);
}

/* Three-way comparison of 512-bit values, high halves first. */
static int u512_compare(const u512 l, const u512 r)
{
  int c = u256_compare(l + 32, r + 32);
  return c != 0 ? c : u256_compare(l, r);
}

/* out = l - r for l >= r. */
static void u512_sub(u512 out, const u512 l, const u512 r)
{
  uint8_t borrow = u256_sub(out, l, r);
  u256_sub(out + 32, l + 32, r + 32);
  if (borrow) {
    static const u256 one = {1};
    u256_sub(out + 32, out + 32, one);
  }
}

static void u512_shift_right1(u512 x)
{
  uint8_t low_bit = x[32] & 1;
  u256_shift_right1(x + 32);
  u256_shift_right1(x);
  x[31] = (uint8_t)(x[31] | (low_bit << 7));
}

/* q = m << shift as a 512-bit value, for shift < 512 and bit length of m
 * plus shift at most 512: the digits of m that would land above digit 63 are
 * zero, so they are not placed. */
static void u512_place_shifted(u512 q, const u256 m, uint32_t shift)
{
  uint32_t offset = shift / 8;
  uint32_t bits = shift % 8;
  u256 shifted;
  uint8_t top = 0;
  if (bits != 0)
    top = u256_shift_left(shifted, m, bits);
  else
    u256_copy(shifted, m);
  memset(q, 0, 64);
  for (uint32_t i = 0; i < 32 && offset + i < 64; i++)
    q[offset + i] = shifted[i];
  if (offset + 32 < 64)
    q[offset + 32] = top;
}

void u256_mul_mod(u256 out, const u256 l, const u256 r, const u256 m)
{
  u512 product;
  u512 q;
  int mb = u256_bit_count(m);
  u256_mul_full(product, l, r);
  int pb = u512_bit_count(product);
  if (pb >= mb) {
    /* q starts with its top bit under the top bit of the product and is
     * halved each pass, ending at m itself: after the pass with q = m the
     * product is below m. */
    u512_place_shifted(q, m, (uint32_t)(pb - mb));
    while (pb > 256 || u256_compare(q, m) >= 0) {
      if (u512_compare(q, product) <= 0)
        u512_sub(product, product, q);
      u512_shift_right1(q);
      pb--;
    }
  }
  u256_copy(out, product);
}

void u256_inverse_mod(u256 out, const u256 x, const u256 m)
{
  /* The loop below never ends for x = 0 (a stays even forever). */
  if (u256_is_zero(x)) {
    u256_clear(out);
    return;
  }
  u256 a, b, u, v;
  u256_copy(a, x);
  u256_copy(b, m);
  u256_clear(u);
  u[0] = 1;
  u256_clear(v);
  int c;
  while ((c = u256_compare(a, b)) != 0) {
    if ((a[0] & 1) == 0) {
      u256_shift_right1(a);
      u256_halve_mod(u, m);
    } else if ((b[0] & 1) == 0) {
      u256_shift_right1(b);
      u256_halve_mod(v, m);
    } else if (c > 0) {
      u256_sub(a, a, b);
      u256_shift_right1(a);
      /* Both wraps modulo 2^256 cancel: the true u - v lies in [0, m). */
      if (u256_compare(u, v) < 0)
        u256_add(u, u, m);
      u256_sub(u, u, v);
      u256_halve_mod(u, m);
    } else {
      u256_sub(b, b, a);
      u256_shift_right1(b);
      if (u256_compare(v, u) < 0)
        u256_add(v, v, m);
      u256_sub(v, v, u);
      u256_halve_mod(v, m);
    }
  }
  u256_copy(out, u);
}

uint32_t u32_max(uint32_t a, uint32_t b)
{
  return a > b ? a : b;
}

static void reverse_32(uint8_t *out, const uint8_t *in)
{
  uint8_t tmp[32];
  for (int i = 0; i < 32; i++)
    tmp[i] = in[31 - i];
  memcpy(out, tmp, 32);
}

void u256_from_be_bytes(u256 out, const uint8_t in[32])
{
  reverse_32(out, in);
}

void u256_to_be_bytes(uint8_t out[32], const u256 in)
{
  reverse_32(out, in);
}
