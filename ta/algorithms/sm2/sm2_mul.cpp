/*
 * sm2_mul.cpp - scalar multiplication: fixed-base windows for k G, signed
 * windows for k p, and a variable-time s G + t p for verification.
 */
#include "sm2_mul.h"

#include "sm2_base_table.h"
#include "sm2_verify.h"
#include "tee_headers.h"

/* (n - 1) / 2: scalars above it are replaced by n - k for k G. */
static const sm2_scalar half_order =
    SM2_SCALAR_CONST(0x7fffffff, 0x7fffffff, 0xffffffff, 0xffffffff, 0xb901efb5, 0x90e30295, 0xa9ddfa04, 0x9ceaa091);

/* 1 when a == b, else 0, without a branch. */
static int equal_flag(uint32_t a, uint32_t b)
{
  const uint32_t d = a ^ b;
  /* (d - 1) & ~d has its top bit set only for d = 0. */
  return (int)(((d - 1) & ~d) >> 31);
}

/* 1 when k > (n - 1) / 2: the borrow of (n - 1) / 2 - k, computed on the
 * big-endian bytes without a branch. */
__attribute__((noinline)) static int above_half_order(const sm2_scalar *k)
{
  uint8_t kb[32], hb[32];
  sm2_scalar_get_b32(kb, k);
  sm2_scalar_get_b32(hb, &half_order);
  uint32_t borrow = 0;
  for (int i = 31; i >= 0; i--)
    borrow = ((uint32_t)hb[i] - kb[i] - borrow) >> 31;
  TEE_MemFill(kb, 0, sizeof kb);
  return (int)borrow;
}

/* The signed 4-bit digits of k <= (n - 1) / 2 < 2^255, from the least
 * significant: digits 0..62 in [-8, 7], digit 63 in [0, 8], the sum of digit
 * i times 16^i equal to k. *carry links one digit to the next (0 before
 * digit 0). Without branches. */
static int32_t signed_digit(const sm2_scalar *k, int i, uint32_t *carry)
{
  const uint32_t d = sm2_scalar_get_bits(k, 4 * (unsigned)i, 4) + *carry;
  if (i == 63) { /* i is public */
    SM2_VERIFY_CHECK(d <= 8);
    return (int32_t)d;
  }
  *carry = (d + 8) >> 4; /* d >= 8 */
  const int32_t digit = (int32_t)d - (int32_t)(*carry << 4);
  SM2_VERIFY_CHECK(digit >= -8 && digit <= 7);
  return digit;
}

/* h = k or n - k, whichever is at most (n - 1) / 2; returns 1 when n - k
 * was taken (its multiple of G is then -(k G)). */
static int half_range(sm2_scalar *h, const sm2_scalar *k)
{
  *h = *k;
  const int flip = above_half_order(k);
  sm2_scalar_cond_negate(h, flip);
  return flip;
}

/* v = -v when flag is 1. This and the helpers around it keep frames of
 * their own (noinline), beside the additions rather than above them. */
__attribute__((noinline)) static void conditional_negate(sm2_fe *v, int flag)
{
  SM2_VERIFY_CHECK(flag == 0 || flag == 1);
  sm2_fe minus;
  sm2_fe_negate(&minus, v);
  sm2_fe_cmov(v, &minus, flag);
}

/* The 8 entries of a signed-digit table: entry j - 1 holds j times the
 * table's point (a row of the base table, or k p's window table). */
#define SIGNED_ENTRIES 8
static_assert(SM2_BASE_TABLE_ENTRIES == SIGNED_ENTRIES, "a base table row is a signed-digit table");

/* q = |digit| times the table's point, negated for a negative digit, for a
 * digit in [-8, 8]; q = entries[0] for digit 0 (the caller discards it).
 * Reads all 8 entries. */
__attribute__((noinline)) static void select_signed_entry(sm2_apoint *q, const sm2_apoint entries[SIGNED_ENTRIES],
                                                          int32_t digit)
{
  SM2_VERIFY_CHECK(digit >= -SIGNED_ENTRIES && digit <= SIGNED_ENTRIES);
  const uint32_t neg = (uint32_t)digit >> 31;
  const uint32_t magnitude = ((uint32_t)digit ^ (0u - neg)) + neg;
  *q = entries[0];
  for (uint32_t j = 2; j <= SIGNED_ENTRIES; j++)
    sm2_apoint_cmov(q, &entries[j - 1], equal_flag(magnitude, j));
  conditional_negate(&q->y, (int)neg);
}

/* 0, in read-only data rather than in the frames of the deep chains. */
static const sm2_fe fe_zero = SM2_FE_CONST(0, 0, 0, 0, 0, 0, 0, 0);

/* p's Z = 0, making it the point at infinity, when flag is 1; p unchanged
 * when it is 0, with the same memory accesses. */
static void make_infinity_if(sm2_jpoint *p, int flag)
{
  SM2_VERIFY_CHECK(flag == 0 || flag == 1);
  sm2_fe_cmov(&p->z, &fe_zero, flag);
}

static void set_infinity(sm2_jpoint *p)
{
  sm2_fe_set_int(&p->x, 1);
  sm2_fe_set_int(&p->y, 1);
  sm2_fe_clear(&p->z);
}

/* acc = k G, Jacobian. A frame of its own (noinline), so that the final
 * inversion does not run above the loop's locals. */
__attribute__((noinline)) static void base_multiple(sm2_jpoint *acc, const sm2_scalar *k)
{
  sm2_scalar h;
  const int flip = half_range(&h, k);

  /* acc starts as digit 0 times G (Z = 0, the point at infinity, for digit
   * 0); row i adds digit i times 16^i G. The partial sum never equals the
   * multiple added, nor its opposite: it is below 16^i in magnitude, the
   * multiple at least that, and neither wraps around n. So the incomplete
   * addition suffices. */
  sm2_jpoint sum;
  sm2_apoint q;
  uint32_t carry = 0;
  int32_t digit = signed_digit(&h, 0, &carry);
  select_signed_entry(&q, sm2_base_table[0], digit);
  sm2_jpoint_from_affine(acc, &q);
  make_infinity_if(acc, equal_flag((uint32_t)digit, 0));
  for (int i = 1; i < SM2_BASE_TABLE_ROWS; i++) {
    digit = signed_digit(&h, i, &carry);
    select_signed_entry(&q, sm2_base_table[i], digit);
    sm2_jpoint_add_affine(&sum, acc, &q);
    /* The incomplete addition's one failure, equal x, never happens here. */
    SM2_VERIFY_CHECK(digit == 0 || sm2_fe_is_zero(&acc->z) || !sm2_fe_is_zero(&sum.z));
    sm2_jpoint_cmov(acc, &sum, 1 - equal_flag((uint32_t)digit, 0));
  }
  conditional_negate(&acc->y, flip);
  sm2_scalar_clear(&h);
  TEE_MemFill(&sum, 0, sizeof sum);
  TEE_MemFill(&q, 0, sizeof q);
}

int sm2_mul_base(sm2_apoint *r, const sm2_scalar *k)
{
  sm2_jpoint acc;
  base_multiple(&acc, k);
  const int ok = sm2_jpoint_to_affine(r, &acc);
  TEE_MemFill(&acc, 0, sizeof acc);
  return ok;
}

/* The workspace of sm2_mul_base_pair. */
struct base_pair_workspace {
  sm2_jpoint multiple[2];
  sm2_fe scratch[2];
  int8_t infinity[2];
};

int sm2_mul_base_pair(sm2_apoint r[2], const sm2_scalar k[2])
{
  base_pair_workspace *ws = (base_pair_workspace *)TEE_Malloc(sizeof *ws, 0);
  if (ws == NULL) {
    TEE_MemFill(r, 0, 2 * sizeof *r);
    return SM2_NO_MEMORY;
  }
  for (int i = 0; i < 2; i++)
    base_multiple(&ws->multiple[i], &k[i]);
  sm2_jpoint_batch_to_affine(r, ws->infinity, ws->multiple, ws->scratch, 2);
  const int ok = (1 - ws->infinity[0]) & (1 - ws->infinity[1]);
  TEE_MemFill(ws, 0, sizeof *ws);
  TEE_Free(ws);
  return ok;
}

/* Digit i (0..64) of k in the signed radix-16 form whose digits read
 * overlapping windows of 5 bits: k_{4i-1} + k_{4i} + 2 k_{4i+1} + 4 k_{4i+2}
 * - 8 k_{4i+3}, bits outside 0..255 counting as 0. Digits 0..63 lie in
 * [-8, 8], digit 64 is k_255 (0 or 1), and the sum of digit i times 16^i is
 * k. Each digit depends on its window alone: no carry runs through them, so
 * they can be taken from the most significant on. i is public. */
static int32_t booth_digit(const sm2_scalar *k, int i)
{
  uint32_t w; /* k_{4i-1} + 2 k_{4i} + ... + 16 k_{4i+3} */
  if (i == 0)
    w = sm2_scalar_get_bits(k, 0, 4) << 1;
  else if (i == 64)
    w = sm2_scalar_get_bits(k, 255, 1);
  else
    w = sm2_scalar_get_bits(k, 4 * (unsigned)i - 1, 5);
  const int32_t digit = (int32_t)((w >> 1) + (w & 1)) - (int32_t)((w >> 4) << 4);
  SM2_VERIFY_CHECK(i < 64 ? digit >= -8 && digit <= 8 : digit == 0 || digit == 1);
  return digit;
}

/* The workspace of sm2_mul_point, in TEE_Malloc memory: the window table
 * (entry j - 1 holds j p) and the points the schedule works on, so that none
 * of them sits on the stack. */
struct window_workspace {
  sm2_jpoint table[SIGNED_ENTRIES];
  sm2_apoint affine[SIGNED_ENTRIES]; /* the same in affine form */
  sm2_fe scratch[SIGNED_ENTRIES];    /* for their shared inversion */
  int8_t infinity[SIGNED_ENTRIES];   /* 1 for an entry at infinity */
  sm2_jpoint acc;                    /* the running multiple */
  sm2_apoint q;                      /* the selected entry */
  sm2_jpoint sum;                    /* acc + q */
};

/* ws->table[j - 1] = j p for j = 1..8, an even multiple by a doubling, an
 * odd one by a mixed addition of p; then ws->affine. Returns 1 when p has
 * an order of 15 or less (only points off the curve do: the curve's points
 * other than infinity have order n): an entry at infinity, or a degenerate
 * addition (which gives one), means an order of 8 or less, and 8p = -jp for
 * j < 8 an order of 8 + j. Depends on p alone, without a branch. */
static int fill_window_table(window_workspace *ws, const sm2_apoint *p)
{
  sm2_jpoint *table = ws->table;
  sm2_jpoint_from_affine(&table[0], p);
  for (int j = 1; j < SIGNED_ENTRIES; j++) {
    if (j % 2 == 1) /* (j + 1) p = 2 ((j + 1) / 2) p; j is public */
      sm2_jpoint_double(&table[j], &table[j / 2]);
    else
      sm2_jpoint_add_affine(&table[j], &table[j - 1], p);
  }
  sm2_jpoint_batch_to_affine(ws->affine, ws->infinity, table, ws->scratch, SIGNED_ENTRIES);
  int small_order = 0;
  for (int j = 0; j < SIGNED_ENTRIES; j++)
    small_order |= ws->infinity[j];
  for (int j = 0; j < SIGNED_ENTRIES - 1; j++)
    small_order |= sm2_fe_equal(&ws->affine[j].x, &ws->affine[SIGNED_ENTRIES - 1].x);
  return small_order;
}

/* ws->acc = k p. A frame of its own (noinline), so that the final inversion
 * does not run above the loop's locals. */
__attribute__((noinline)) static void point_multiple(window_workspace *ws, const sm2_scalar *k)
{
  /* Digit 64 first, with the doublings that follow it: acc = 16 p (one
   * doubling of 8 p) or infinity. Then for each digit, the addition of
   * digit times p, and 4 doublings before the next. For p of order n and k
   * below n the accumulator 16 m p never equals the entry d p it meets nor
   * its opposite (m < n / 16 + 1, with the accumulator at infinity while
   * m = 0), except in the last round, where k = n - 6 (digit -3) meets -3 p
   * twice: that round also doubles, and keeps the doubling when the two
   * points are equal. */
  sm2_jpoint_double(&ws->acc, &ws->table[SIGNED_ENTRIES - 1]);
  make_infinity_if(&ws->acc, 1 - booth_digit(k, 64));
  for (int i = 63; i >= 0; i--) {
    for (int d = 0; d < 4 && i < 63; d++) /* i is public */
      sm2_jpoint_double(&ws->acc, &ws->acc);
    const int32_t digit = booth_digit(k, i);
    const int nonzero = 1 - equal_flag((uint32_t)digit, 0);
    select_signed_entry(&ws->q, ws->affine, digit);
    sm2_jpoint_add_affine(&ws->sum, &ws->acc, &ws->q);
    if (i == 0) { /* i is public */
      const int same = sm2_jpoint_equal_affine(&ws->acc, &ws->q) & nonzero;
      sm2_jpoint_cmov(&ws->sum, &ws->acc, 1 - nonzero);
      sm2_jpoint_double(&ws->acc, &ws->acc);
      sm2_jpoint_cmov(&ws->acc, &ws->sum, 1 - same);
    } else {
      sm2_jpoint_cmov(&ws->acc, &ws->sum, nonzero);
    }
  }
}

int sm2_mul_point(sm2_apoint *r, const sm2_apoint *p, const sm2_scalar *k)
{
  window_workspace *ws = (window_workspace *)TEE_Malloc(sizeof *ws, 0);
  if (ws == NULL) {
    sm2_fe_clear(&r->x);
    sm2_fe_clear(&r->y);
    return SM2_NO_MEMORY;
  }
  const int small_order = fill_window_table(ws, p);
  point_multiple(ws, k);
  make_infinity_if(&ws->acc, small_order);
  const int ok = sm2_jpoint_to_affine(r, &ws->acc);
  TEE_MemFill(ws, 0, sizeof *ws);
  TEE_Free(ws);
  return ok;
}

/* The workspace of sm2_mul_base_point_var. */
struct combined_workspace {
  sm2_jpoint odd[8];        /* p, 3p, ..., 15p */
  sm2_apoint odd_affine[8]; /* the same in affine form */
  sm2_fe scratch[8];        /* for their shared inversion */
  int8_t odd_infinity[8];   /* 1 for an entry at infinity (p off the curve) */
  sm2_jpoint acc;           /* s G + t p */
  sm2_apoint q;             /* the multiple being added */
  int8_t naf_s[257];        /* width 8, over sm2_base_odd_multiples */
  int8_t naf_t[257];        /* width 5, over odd_affine */
};

/* ws->acc += digit times the odd multiples' point, for a digit of a NAF (0
 * or odd), in variable time. at_infinity, when not NULL, flags the
 * multiples at infinity, which change nothing. */
static void add_naf_digit_var(combined_workspace *ws, const sm2_apoint *odd, const int8_t *at_infinity, int digit)
{
  SM2_VERIFY_CHECK(digit == 0 || (digit & 1) != 0);
  const int j = (digit < 0 ? -digit : digit) / 2;
  if (digit == 0 || (at_infinity != NULL && at_infinity[j]))
    return;
  ws->q = odd[j];
  if (digit < 0)
    sm2_fe_negate(&ws->q.y, &ws->q.y);
  sm2_jpoint_add_affine_var(&ws->acc, &ws->acc, &ws->q);
}

/* ws->acc = s G + t p by the NAFs of s (width 8, over the fixed odd
 * multiples of G) and t (width 5, over p, 3p, ..., 15p made affine by one
 * shared inversion), interleaved: one doubling per bit serves both, and
 * every addition is a mixed one. */
__attribute__((noinline)) static void interleaved_multiple_var(combined_workspace *ws, const sm2_scalar *s,
                                                               const sm2_scalar *t, const sm2_apoint *p)
{
  sm2_jpoint_from_affine(&ws->odd[0], p);
  sm2_jpoint_double(&ws->acc, &ws->odd[0]);
  for (int j = 1; j < 8; j++)
    sm2_jpoint_add_var(&ws->odd[j], &ws->odd[j - 1], &ws->acc);
  sm2_jpoint_batch_to_affine_var(ws->odd_affine, ws->odd_infinity, ws->odd, ws->scratch, 8);
  const int len_s = sm2_scalar_wnaf_var(ws->naf_s, s, 8);
  const int len_t = sm2_scalar_wnaf_var(ws->naf_t, t, 5);
  set_infinity(&ws->acc);
  for (int i = (len_s > len_t ? len_s : len_t) - 1; i >= 0; i--) {
    sm2_jpoint_double(&ws->acc, &ws->acc);
    add_naf_digit_var(ws, sm2_base_odd_multiples, NULL, ws->naf_s[i]);
    add_naf_digit_var(ws, ws->odd_affine, ws->odd_infinity, ws->naf_t[i]);
  }
}

int sm2_mul_base_point_var(sm2_jpoint *r, const sm2_scalar *s, const sm2_scalar *t, const sm2_apoint *p)
{
  /* The points live in the workspace and the loop runs in a frame of its
   * own: verification's chain stays short. */
  combined_workspace *ws = (combined_workspace *)TEE_Malloc(sizeof *ws, 0);
  if (ws == NULL) {
    set_infinity(r);
    return SM2_NO_MEMORY;
  }
  interleaved_multiple_var(ws, s, t, p);
  *r = ws->acc;
  TEE_Free(ws);
  return !sm2_fe_is_zero(&r->z);
}
