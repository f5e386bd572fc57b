/*
 * sm2_fe.cpp - the SM2 prime field on the limbs of sm2_limb.h, in
 * Montgomery form (sm2_fe.h).
 *
 * Montgomery reduction takes out one limb at a time: since p = -1 mod
 * 2^LIMB_BITS, the multiple of p that clears the lowest limb t0 is t0 * p
 * itself, and t0 * p = t0 (2^256 + 2^64) - t0 (2^224 + 2^96 + 1) is t0
 * placed at five fixed bit offsets: no multiplication. A product
 * interleaves its rows with these steps (each row, then the limb it has
 * finished cleared); a square forms its full double-width value first, from
 * each cross product once, clears its low half limb by limb in the same
 * window of limbs, then adds its high half. Either way the value left is
 * below 2p, and one masked subtraction of p makes it canonical. On x86-64
 * and AArch64 the innermost steps are written in assembly, as one carry
 * chain on the flags each, which the compilers do not produce from the
 * double-limb arithmetic.
 *
 * The loops over limbs carry unroll pragmas: fully unrolled, the fixed
 * offsets fold into straight-line code, which compilers at -O2 and -Os
 * would not otherwise produce.
 */
#include "sm2_fe.h"

#include "sm2_limb_ops.h"
#include "sm2_modinv.h"

namespace {

/* Where the innermost steps are carry chains on the flags, in assembly:
 * 64-bit limbs on x86-64 and AArch64. Elsewhere, or when
 * SM2_FIELD_PORTABLE is defined (to test that form on these machines), the
 * portable steps keep their carries in signed double limbs. */
#if SM2_LIMB_BITS == 64 && (defined(__x86_64__) || defined(__aarch64__)) && defined(__GNUC__) && \
    !defined(SM2_FIELD_PORTABLE)
#define SM2_FE_FLAG_CHAINS 1
#else
#define SM2_FE_FLAG_CHAINS 0
#endif

#if !SM2_FE_FLAG_CHAINS
/* A signed double limb, for carries that may be negative. */
#if SM2_LIMB_BITS == 64
__extension__ typedef __int128 sm2_sdlimb;
#else
typedef int64_t sm2_sdlimb;
#endif
#endif

const sm2_limb prime[SM2_LIMBS] = SM2_LIMBS_CONST(
    0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF);

const sm2_modinv_modulus prime_modinv = {
    SM2_LIMBS_CONST(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000,
                    0xFFFFFFFF, 0xFFFFFFFF),
    0x3FFFFFFFFFFFFFFFull, /* p = -1 mod 2^64 */
};

/* R = 2^256. The form of 1 is R mod p = 2^256 - p. As Montgomery operands:
 * R^2 mod p turns a plain value into its form (a R^2 / R = a R), R^3 mod p
 * turns the inverse of a form, a^-1 R^-1, into the form of a^-1, and 1
 * turns a form back into its value. */
constexpr sm2_fe montgomery_one = {SM2_LIMBS_CONST(0x00000001, 0x00000000, 0x00000000, 0x00000000,
                                                   0x00000000, 0xFFFFFFFF, 0x00000000, 0x00000001)};
constexpr sm2_fe r_squared = sm2_fe_const_to_montgomery(montgomery_one);
constexpr sm2_fe r_cubed = sm2_fe_const_to_montgomery(r_squared);
const sm2_fe plain_one = {SM2_LIMBS_CONST(0, 0, 0, 0, 0, 0, 0, 1)};

inline void verify(const sm2_fe *a)
{
  SM2_VERIFY_CHECK(sm2_limbs_below(a->n, prime));
  (void)a;
}

/* r = v + t * (2^256 - p) for t below 2^32; returns the carry out of the
 * top. The addend's 32-bit words are t, 0, t * (2^32 - 1) over words 2
 * and 3, 0, 0, 0, t. */
inline sm2_limb add_fold(sm2_limb r[SM2_LIMBS], const sm2_limb v[SM2_LIMBS], sm2_limb t)
{
  constexpr int words_per_limb = SM2_LIMB_BITS / 32;
  const uint64_t x = ((uint64_t)t << 32) - t;
  const uint32_t w[8] = {(uint32_t)t, 0, (uint32_t)x, (uint32_t)(x >> 32), 0, 0, 0, (uint32_t)t};
  sm2_limb addend[SM2_LIMBS];
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_limb limb = 0;
#pragma GCC unroll 2
    for (int k = words_per_limb - 1; k >= 0; k--)
      limb = (sm2_limb)((limb << 16) << 16) | w[i * words_per_limb + k];
    addend[i] = limb;
  }
  return sm2_limbs_add(r, v, addend);
}

/* r = (v + t * 2^256) mod p for a small t with v + t * (2^256 - p) below
 * 2p. That sum less p is v + (t + 1) * (2^256 - p) - 2^256, so the answer
 * is the sum with t + 1 where that carries out, else the sum with t; the
 * two are formed side by side. */
inline void fold_and_finish(sm2_fe *r, const sm2_limb v[SM2_LIMBS], sm2_limb t)
{
  sm2_limb below[SM2_LIMBS], less_p[SM2_LIMBS];
  add_fold(below, v, t);
  sm2_limb over = add_fold(less_p, v, t + 1);
  sm2_limbs_select(r->n, sm2_limb_mask(over), less_p, below);
  verify(r);
}

/* r = (v + top * 2^256) mod p for top = 0 or 1 and a value below 2p: v - p
 * taken mod 2^256 unless top = 0 and v < p. */
inline void subtract_p_if_above(sm2_fe *r, const sm2_limb v[SM2_LIMBS], sm2_limb top)
{
  sm2_limb d[SM2_LIMBS];
  sm2_limb borrow = sm2_limbs_sub(d, v, prime);
  sm2_limbs_select(r->n, sm2_limb_mask(top | (borrow ^ 1)), d, v);
  verify(r);
}

#if SM2_FE_FLAG_CHAINS
/* t[0..SM2_LIMBS + 1] += t[0] * p, which clears t[0]; the value must stay
 * below 2^(64 (SM2_LIMBS + 2)). t0 * p is t0 * (2^64 + 2^256) added and
 * t0 * (2^96 + 2^224) subtracted above limb 0 (where t0 - t0 = 0): two carry
 * chains over limbs 1..5 (compilers split them, keeping carries in
 * registers of their own). */
__attribute__((always_inline)) inline void clear_low_limb(sm2_limb *t)
{
  const sm2_limb m = t[0];
#if defined(__x86_64__)
  sm2_limb lo = m << 32, hi = m >> 32;
  __asm__("addq %[m], %[t1]\n\t"
          "adcq $0, %[t2]\n\t"
          "adcq $0, %[t3]\n\t"
          "adcq %[m], %[t4]\n\t"
          "adcq $0, %[t5]\n\t"
          "subq %[lo], %[t1]\n\t"
          "sbbq %[hi], %[t2]\n\t"
          "sbbq %[lo], %[t3]\n\t"
          "sbbq %[hi], %[t4]\n\t"
          "sbbq $0, %[t5]"
          : [t1] "+r"(t[1]), [t2] "+r"(t[2]), [t3] "+r"(t[3]), [t4] "+r"(t[4]), [t5] "+r"(t[5])
          : [m] "r"(m), [lo] "r"(lo), [hi] "r"(hi)
          : "cc");
#else
  sm2_limb lo, hi;
  __asm__("lsl %[lo], %[m], #32\n\t"
          "lsr %[hi], %[m], #32\n\t"
          "adds %[t1], %[t1], %[m]\n\t"
          "adcs %[t2], %[t2], xzr\n\t"
          "adcs %[t3], %[t3], xzr\n\t"
          "adcs %[t4], %[t4], %[m]\n\t"
          "adc %[t5], %[t5], xzr\n\t"
          "subs %[t1], %[t1], %[lo]\n\t"
          "sbcs %[t2], %[t2], %[hi]\n\t"
          "sbcs %[t3], %[t3], %[lo]\n\t"
          "sbcs %[t4], %[t4], %[hi]\n\t"
          "sbc %[t5], %[t5], xzr"
          : [t1] "+r"(t[1]), [t2] "+r"(t[2]), [t3] "+r"(t[3]), [t4] "+r"(t[4]),
            [t5] "+r"(t[5]), [lo] "=&r"(lo), [hi] "=&r"(hi)
          : [m] "r"(m)
          : "cc");
#endif
  t[0] = 0;
}
#else
/* The part of m * 2^bit that falls in limb j. Always inlined: at -Os
 * compilers keep it out of line otherwise, and then compute every offset at
 * run time. */
__attribute__((always_inline)) inline sm2_limb placed(sm2_limb m, int bit, int j)
{
  const int low = j * SM2_LIMB_BITS;
  if (bit >= low + SM2_LIMB_BITS || bit + SM2_LIMB_BITS <= low)
    return 0;
  return bit >= low ? m << (bit - low) : m >> (low - bit);
}

/* t[0..2 SM2_LIMBS] += m p for the m that clears t[0..SM2_LIMBS - 1]
 * (t[SM2_LIMBS..] zero), limb by limb: each m[i] * p is m[i] (2^64 + 2^256)
 * added and m[i] (2^224 + 2^96 + 1) subtracted at limb i (the last term
 * takes limb i to zero). The limbs are held in signed double limbs and
 * their carries left there until the end, so that each step is a few
 * additions, not a pass over the limbs. */
inline void clear_low_half_lazily(sm2_limb t[2 * SM2_LIMBS + 1])
{
  sm2_sdlimb w[2 * SM2_LIMBS + 1];
#pragma GCC unroll 16
  for (int j = 0; j <= 2 * SM2_LIMBS; j++)
    w[j] = j < SM2_LIMBS ? (sm2_sdlimb)t[j] : 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    /* w[i] less its low limb m is a multiple of 2^LIMB_BITS. */
    const sm2_limb m = (sm2_limb)w[i];
    w[i + 1] += (w[i] - (sm2_sdlimb)m) >> SM2_LIMB_BITS;
#pragma GCC unroll 16
    for (int j = 1; j <= SM2_LIMBS + 1; j++)
      w[i + j] += (sm2_sdlimb)(placed(m, 64, j) | placed(m, 256, j)) -
                  (sm2_sdlimb)(placed(m, 96, j) | placed(m, 224, j));
  }
  sm2_sdlimb acc = 0;
#pragma GCC unroll 16
  for (int j = SM2_LIMBS; j <= 2 * SM2_LIMBS; j++) {
    acc += w[j];
    t[j] = (sm2_limb)acc;
    acc >>= SM2_LIMB_BITS;
  }
}
#endif

/* One step of a product-scanning multiplication: the column accumulator
 * (acc[0], acc[1], acc[2]) += x * y. */
inline void mul_add(sm2_limb acc[3], sm2_limb x, sm2_limb y)
{
#if SM2_FE_FLAG_CHAINS && defined(__x86_64__)
  /* One multiply and one carry chain; the compiler's own code for this
   * step keeps each carry in a byte register and widens it. */
  sm2_limb hi;
  __asm__("mulq %[y]\n\t"
          "addq %%rax, %[a0]\n\t"
          "adcq %%rdx, %[a1]\n\t"
          "adcq $0, %[a2]"
          : [a0] "+r"(acc[0]), [a1] "+r"(acc[1]), [a2] "+r"(acc[2]), "+a"(x), "=d"(hi)
          : [y] "rm"(y)
          : "cc");
  (void)hi;
#elif SM2_FE_FLAG_CHAINS
  sm2_limb lo, hi;
  __asm__("mul %[lo], %[x], %[y]\n\t"
          "umulh %[hi], %[x], %[y]\n\t"
          "adds %[a0], %[a0], %[lo]\n\t"
          "adcs %[a1], %[a1], %[hi]\n\t"
          "adc %[a2], %[a2], xzr"
          : [a0] "+r"(acc[0]), [a1] "+r"(acc[1]), [a2] "+r"(acc[2]), [lo] "=&r"(lo), [hi] "=&r"(hi)
          : [x] "r"(x), [y] "r"(y)
          : "cc");
#else
  const sm2_dlimb p = (sm2_dlimb)x * y;
  const sm2_dlimb low = (((sm2_dlimb)acc[1] << SM2_LIMB_BITS) | acc[0]) + p;
  acc[0] = (sm2_limb)low;
  acc[1] = (sm2_limb)(low >> SM2_LIMB_BITS);
  acc[2] += (sm2_limb)(low < p);
#endif
}

/* Moves the column accumulator on by one limb, returning the limb done. */
inline sm2_limb next_column(sm2_limb acc[3])
{
  sm2_limb done = acc[0];
  acc[0] = acc[1];
  acc[1] = acc[2];
  acc[2] = 0;
  return done;
}

#if SM2_FE_FLAG_CHAINS
/* t[0..SM2_LIMBS + 1] += x * b, for a sum that fits. */
__attribute__((always_inline)) inline void add_row(sm2_limb *t, sm2_limb x, const sm2_limb b[SM2_LIMBS])
{
#if defined(__x86_64__)
  /* The even products, then the odd ones, each pair added by one chain;
   * the multiplications write the flags, so each chain follows its pair. */
  sm2_limb lo, hi, rax, rdx;
  __asm__("movq %[x], %%rax\n\t"
          "mulq %[b0]\n\t"
          "movq %%rax, %[lo]\n\t"
          "movq %%rdx, %[hi]\n\t"
          "movq %[x], %%rax\n\t"
          "mulq %[b2]\n\t"
          "addq %[lo], %[t0]\n\t"
          "adcq %[hi], %[t1]\n\t"
          "adcq %%rax, %[t2]\n\t"
          "adcq %%rdx, %[t3]\n\t"
          "adcq $0, %[t4]\n\t"
          "adcq $0, %[t5]\n\t"
          "movq %[x], %%rax\n\t"
          "mulq %[b1]\n\t"
          "movq %%rax, %[lo]\n\t"
          "movq %%rdx, %[hi]\n\t"
          "movq %[x], %%rax\n\t"
          "mulq %[b3]\n\t"
          "addq %[lo], %[t1]\n\t"
          "adcq %[hi], %[t2]\n\t"
          "adcq %%rax, %[t3]\n\t"
          "adcq %%rdx, %[t4]\n\t"
          "adcq $0, %[t5]"
          : [t0] "+r"(t[0]), [t1] "+r"(t[1]), [t2] "+r"(t[2]), [t3] "+r"(t[3]), [t4] "+r"(t[4]),
            [t5] "+r"(t[5]), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&a"(rax), "=&d"(rdx)
          : [x] "rm"(x), [b0] "m"(b[0]), [b1] "m"(b[1]), [b2] "m"(b[2]), [b3] "m"(b[3])
          : "cc");
  (void)rax;
  (void)rdx;
#else
  sm2_limb l0, h0, l1, h1, l2, h2, l3, h3;
  __asm__("mul %[l0], %[x], %[b0]\n\t"
          "umulh %[h0], %[x], %[b0]\n\t"
          "mul %[l2], %[x], %[b2]\n\t"
          "umulh %[h2], %[x], %[b2]\n\t"
          "mul %[l1], %[x], %[b1]\n\t"
          "umulh %[h1], %[x], %[b1]\n\t"
          "mul %[l3], %[x], %[b3]\n\t"
          "umulh %[h3], %[x], %[b3]\n\t"
          "adds %[t0], %[t0], %[l0]\n\t"
          "adcs %[t1], %[t1], %[h0]\n\t"
          "adcs %[t2], %[t2], %[l2]\n\t"
          "adcs %[t3], %[t3], %[h2]\n\t"
          "adcs %[t4], %[t4], xzr\n\t"
          "adc %[t5], %[t5], xzr\n\t"
          "adds %[t1], %[t1], %[l1]\n\t"
          "adcs %[t2], %[t2], %[h1]\n\t"
          "adcs %[t3], %[t3], %[l3]\n\t"
          "adcs %[t4], %[t4], %[h3]\n\t"
          "adc %[t5], %[t5], xzr"
          : [t0] "+r"(t[0]), [t1] "+r"(t[1]), [t2] "+r"(t[2]), [t3] "+r"(t[3]),
            [t4] "+r"(t[4]), [t5] "+r"(t[5]), [l0] "=&r"(l0), [h0] "=&r"(h0), [l1] "=&r"(l1),
            [h1] "=&r"(h1), [l2] "=&r"(l2), [h2] "=&r"(h2), [l3] "=&r"(l3), [h3] "=&r"(h3)
          : [x] "r"(x), [b0] "r"(b[0]), [b1] "r"(b[1]), [b2] "r"(b[2]), [b3] "r"(b[3])
          : "cc");
#endif
}
#endif

/* r = c / R mod p for a double-width c below p^2 (c[2 SM2_LIMBS] is
 * scratch). */
void montgomery_reduce(sm2_fe *r, sm2_limb c[2 * SM2_LIMBS + 1])
{
  /* The low half l alone cleared limb by limb, in the window the product's
   * steps use: (l + m p) / R < (R + R p) / R = p + 1. The high half h is
   * then added: c = h R + l below p^2 gives h < p, and the sum c / R mod p
   * is below 2p. */
  sm2_limb high[SM2_LIMBS];
#pragma GCC unroll 8
  for (int j = 0; j < SM2_LIMBS; j++) {
    high[j] = c[SM2_LIMBS + j];
    c[SM2_LIMBS + j] = 0;
  }
  c[2 * SM2_LIMBS] = 0;
#if SM2_FE_FLAG_CHAINS
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    clear_low_limb(c + i);
#else
  clear_low_half_lazily(c);
#endif
  SM2_VERIFY_CHECK(c[2 * SM2_LIMBS] == 0);
  sm2_limb top = sm2_limbs_add(c + SM2_LIMBS, c + SM2_LIMBS, high);
  subtract_p_if_above(r, c + SM2_LIMBS, top);
}

/* r = a b / R mod p, for a and b below p (not necessarily forms). */
void montgomery_mul(sm2_fe *r, const sm2_limb a[SM2_LIMBS], const sm2_limb b[SM2_LIMBS])
{
#if SM2_FE_FLAG_CHAINS
  /* Row i adds a[i] * b at limb i, then limb i is cleared. Before row i the
   * value from limb i up is below 2p, so the row leaves it below
   * 2^LIMB_BITS (p + 1): its carry goes no further than limb
   * i + SM2_LIMBS + 1. After clearing it is again below 2p, as
   * (2p + 2 (2^LIMB_BITS - 1) p) / 2^LIMB_BITS = 2p. */
  sm2_limb t[2 * SM2_LIMBS + 1];
#pragma GCC unroll 16
  for (int j = 0; j <= 2 * SM2_LIMBS; j++)
    t[j] = 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    add_row(t + i, a[i], b);
    clear_low_limb(t + i);
  }
  SM2_VERIFY_CHECK(t[2 * SM2_LIMBS] <= 1);
  subtract_p_if_above(r, t + SM2_LIMBS, t[2 * SM2_LIMBS]);
#else
  /* Column by column, then reduced as a whole: without carry chains on the
   * flags, the lazy reduction is cheaper than a pass over the limbs per
   * row. */
  sm2_limb c[2 * SM2_LIMBS + 1];
  sm2_limb acc[3] = {0, 0, 0};
#pragma GCC unroll 16
  for (int k = 0; k < 2 * SM2_LIMBS - 1; k++) {
#pragma GCC unroll 8
    for (int i = k < SM2_LIMBS ? 0 : k - SM2_LIMBS + 1; i <= k && i < SM2_LIMBS; i++)
      mul_add(acc, a[i], b[k - i]);
    c[k] = next_column(acc);
  }
  c[2 * SM2_LIMBS - 1] = acc[0];
  montgomery_reduce(r, c);
#endif
}

}  // namespace

void sm2_fe_clear(sm2_fe *r)
{
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    r->n[i] = 0;
}

void sm2_fe_set_int(sm2_fe *r, uint32_t v)
{
  sm2_fe_mul_int(r, &montgomery_one, v);
}

int sm2_fe_set_b32(sm2_fe *r, const uint8_t in[32])
{
  sm2_limb v[SM2_LIMBS], d[SM2_LIMBS];
  sm2_limbs_from_b32(v, in);
  sm2_limb below = sm2_limbs_sub(d, v, prime);
  sm2_limbs_select(v, sm2_limb_mask(below), v, d);
  montgomery_mul(r, v, r_squared.n);
  return (int)below;
}

void sm2_fe_get_b32(uint8_t out[32], const sm2_fe *a)
{
  verify(a);
  sm2_fe plain;
  montgomery_mul(&plain, a->n, plain_one.n);
  sm2_limbs_to_b32(out, plain.n);
  sm2_limbs_wipe(&plain, sizeof plain);
}

int sm2_fe_is_zero(const sm2_fe *a)
{
  verify(a);
  return sm2_limbs_is_zero(a->n);
}

int sm2_fe_equal(const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  return sm2_limbs_equal(a->n, b->n);
}

int sm2_fe_is_odd(const sm2_fe *a)
{
  verify(a);
  sm2_fe plain;
  montgomery_mul(&plain, a->n, plain_one.n);
  int odd = (int)(plain.n[0] & 1);
  sm2_limbs_wipe(&plain, sizeof plain);
  return odd;
}

void sm2_fe_cmov(sm2_fe *r, const sm2_fe *a, int flag)
{
  SM2_VERIFY_CHECK(flag == 0 || flag == 1);
  verify(a);
  sm2_limbs_select(r->n, sm2_limb_mask((sm2_limb)flag), a->n, r->n);
}

void sm2_fe_add(sm2_fe *r, const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  sm2_limbs_add_mod(r->n, a->n, b->n, prime);
  verify(r);
}

void sm2_fe_sub(sm2_fe *r, const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  sm2_limbs_sub_mod(r->n, a->n, b->n, prime);
  verify(r);
}

void sm2_fe_negate(sm2_fe *r, const sm2_fe *a)
{
  sm2_fe zero;
  sm2_fe_clear(&zero);
  sm2_fe_sub(r, &zero, a);
}

void sm2_fe_half(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  sm2_limb m[SM2_LIMBS], s[SM2_LIMBS];
  sm2_limb mask = sm2_limb_mask(a->n[0] & 1);
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++)
    m[i] = prime[i] & mask;
  /* a + p for odd a is even; its 257th bit comes back in at the top. */
  sm2_limb top = sm2_limbs_add(s, a->n, m);
  /* Limb by limb in general registers: moving the limbs to vector
   * registers for the shifts, as compilers otherwise do, costs more than
   * the shifts. */
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS - 1; i++)
    r->n[i] = sm2_limb_opaque((s[i] >> 1) | (s[i + 1] << (SM2_LIMB_BITS - 1)));
  r->n[SM2_LIMBS - 1] = sm2_limb_opaque((s[SM2_LIMBS - 1] >> 1) | (top << (SM2_LIMB_BITS - 1)));
  verify(r);
}

void sm2_fe_mul_int(sm2_fe *r, const sm2_fe *a, uint32_t m)
{
  verify(a);
  sm2_limb v[SM2_LIMBS];
  sm2_dlimb t = 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    t += (sm2_dlimb)a->n[i] * m;
    v[i] = (sm2_limb)t;
    t >>= SM2_LIMB_BITS;
  }
  /* a * m for a < p and m < 2^32 has t = at most 2^32 - 2 above 2^256,
   * and t * (2^256 - p) is below 2^256: folding it in carries at most once,
   * and leaves a value below 2^256, which with that carry folded in again
   * stays below 2p. */
  sm2_limb top = add_fold(v, v, (sm2_limb)t);
  fold_and_finish(r, v, top);
}

void sm2_fe_mul(sm2_fe *r, const sm2_fe *a, const sm2_fe *b)
{
  verify(a);
  verify(b);
  montgomery_mul(r, a->n, b->n);
}

void sm2_fe_sqr(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  const sm2_limb *x = a->n;
  /* The products x[i] * x[j] for i < j, once each, by columns. */
  sm2_limb c[2 * SM2_LIMBS + 1];
  sm2_limb acc[3] = {0, 0, 0};
  c[0] = 0;
#pragma GCC unroll 16
  for (int k = 1; k < 2 * SM2_LIMBS - 2; k++) {
#pragma GCC unroll 8
    for (int i = k < SM2_LIMBS ? 0 : k - SM2_LIMBS + 1; 2 * i < k; i++)
      mul_add(acc, x[i], x[k - i]);
    c[k] = next_column(acc);
  }
  c[2 * SM2_LIMBS - 2] = acc[0];
  /* Doubled (each limb added to itself), then the squares on the diagonal
   * added; the square is below 2^512, so the last carry is zero. */
  sm2_limb carry = 0;
#pragma GCC unroll 16
  for (int k = 1; k < 2 * SM2_LIMBS - 1; k++)
    carry = sm2_addc(c[k], c[k], carry, &c[k]);
  c[2 * SM2_LIMBS - 1] = carry;
  carry = 0;
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_dlimb sq = (sm2_dlimb)x[i] * x[i];
    carry = sm2_addc(c[2 * i], (sm2_limb)sq, carry, &c[2 * i]);
    carry = sm2_addc(c[2 * i + 1], (sm2_limb)(sq >> SM2_LIMB_BITS), carry, &c[2 * i + 1]);
  }
  montgomery_reduce(r, c);
}

void sm2_fe_inv(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  sm2_limb inverse[SM2_LIMBS];
  sm2_modinv(inverse, a->n, &prime_modinv);
  montgomery_mul(r, inverse, r_cubed.n);
}

void sm2_fe_inv_var(sm2_fe *r, const sm2_fe *a)
{
  verify(a);
  sm2_limb inverse[SM2_LIMBS];
  sm2_modinv_var(inverse, a->n, &prime_modinv);
  montgomery_mul(r, inverse, r_cubed.n);
}
