/*
 * sm4_serial.cpp - SM4 one block after another in constant time: the
 * choice of form and the portable form (see sm4_serial.h).
 */
#include "sm4_serial.h"

#include "sm4_sliced.h"
#include "word_access.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

/* T(x) = L(tau(x)), the round transform, tau by logic. */
static inline uint32_t round_transform(uint32_t x)
{
  const uint32_t b = sm4_sliced_tau(x);
  return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
}

static void chained_portable(const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in, uint8_t *out)
{
  /* c: the chain block's words in reading order. */
  uint32_t c[4];
  for (int i = 0; i < 4; i++)
    c[i] = load_be32(chain + 4 * i);
  for (int32_t off = 0; len - off >= 16; off += 16) {
    uint32_t x0 = c[0] ^ load_be32(in + off), x1 = c[1] ^ load_be32(in + off + 4), x2 = c[2] ^ load_be32(in + off + 8),
             x3 = c[3] ^ load_be32(in + off + 12);
    /* The XOR of the two older words is formed apart from the newest one,
     * which shortens the chain from round to round. */
    for (int i = 0; i < 32; i += 4) {
      x0 ^= round_transform((x1 ^ x2) ^ (x3 ^ rk[i]));
      x1 ^= round_transform((x2 ^ x3) ^ (x0 ^ rk[i + 1]));
      x2 ^= round_transform((x3 ^ x0) ^ (x1 ^ rk[i + 2]));
      x3 ^= round_transform((x0 ^ x1) ^ (x2 ^ rk[i + 3]));
    }
    /* R: the block is X35 X34 X33 X32. */
    c[0] = x3;
    c[1] = x2;
    c[2] = x1;
    c[3] = x0;
    for (int i = 0; i < 4; i++)
      store_be32(out + off + 4 * i, c[i]);
  }
  for (int i = 0; i < 4; i++)
    store_be32(chain + 4 * i, c[i]);
}

int sm4_serial_form_available(int32_t form)
{
  switch (form) {
  case SM4_SERIAL_PORTABLE:
    return 1;
#if defined(__x86_64__)
  case SM4_SERIAL_SSSE3: {
    unsigned int a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0;
  }
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
  case SM4_SERIAL_NEON:
    return 1;
#endif
  default:
    return 0;
  }
}

/* The best form, found once: cpuid is slow (a virtual machine traps it).
 * Threads that race to find it store the same value. */
static int32_t best_form_plus_one;

int32_t sm4_serial_best_form(void)
{
  int32_t known = __atomic_load_n(&best_form_plus_one, __ATOMIC_RELAXED);
  if (known == 0) {
    int32_t form = SM4_SERIAL_PORTABLE;
    if (sm4_serial_form_available(SM4_SERIAL_NEON))
      form = SM4_SERIAL_NEON;
    else if (sm4_serial_form_available(SM4_SERIAL_SSSE3))
      form = SM4_SERIAL_SSSE3;
    known = form + 1;
    __atomic_store_n(&best_form_plus_one, known, __ATOMIC_RELAXED);
  }
  return known - 1;
}

void sm4_serial_chained_form(int32_t form, const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in,
                             uint8_t *out)
{
  switch (form) {
#if defined(__x86_64__)
  case SM4_SERIAL_SSSE3:
    sm4_serial_chained_ssse3(rk, len, chain, in, out);
    return;
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
  case SM4_SERIAL_NEON:
    sm4_serial_chained_neon(rk, len, chain, in, out);
    return;
#endif
  default:
    chained_portable(rk, len, chain, in, out);
    return;
  }
}

void sm4_serial_chained(const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in, uint8_t *out)
{
  sm4_serial_chained_form(sm4_serial_best_form(), rk, len, chain, in, out);
}
