/*
 * sm2_scalar.cpp - integers modulo the SM2 group order n on the limbs of
 * sm2_limb.h.
 *
 * Multiplication goes through Montgomery's reduction (R = 2^256): the
 * product a * b * R^-1 is multiplied by R^2 mod n in a second reduction,
 * which gives a * b in plain form. Scalars stay in plain form so that their
 * bits can be read directly by the window schedules of the point layer.
 * Inversion is the divstep method of sm2_modinv.h.
 */
#include "sm2_scalar.h"

#include "sm2_limb_ops.h"
#include "sm2_modinv.h"

namespace {

const sm2_limb order[SM2_LIMBS] =
    SM2_LIMBS_CONST(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7203DF6B, 0x21C6052B, 0x53BBF409, 0x39D54123);

/* R^2 mod n, for R = 2^256. */
const sm2_limb r_squared[SM2_LIMBS] =
    SM2_LIMBS_CONST(0x1EB5E412, 0xA22B3D3B, 0x620FC84C, 0x3AFFE0D4, 0x3464504A, 0xDE6FA2FA, 0x901192AF, 0x7C114F20);

/* -n^-1 mod 2^64, truncated to the limb width (its low 32 bits are
 * -n^-1 mod 2^32). */
const sm2_limb order_neg_inv = (sm2_limb)0x327F9E8872350975ull;

const sm2_modinv_modulus order_modinv = {
  SM2_LIMBS_CONST(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7203DF6B, 0x21C6052B, 0x53BBF409, 0x39D54123),
  0x0D8061778DCAF68Bull, /* n^-1 mod 2^62 */
};

inline void verify(const sm2_scalar *a)
{
  SM2_VERIFY_CHECK(sm2_limbs_below(a->d, order));
  (void)a;
}

/* r = a * b * R^-1 mod n for a, b < n (coarsely integrated operand
 * scanning). */
void mont_mul(sm2_limb r[SM2_LIMBS], const sm2_limb a[SM2_LIMBS], const sm2_limb b[SM2_LIMBS])
{
  sm2_limb t[SM2_LIMBS + 2] = { 0 };
#pragma GCC unroll 8
  for (int i = 0; i < SM2_LIMBS; i++) {
    sm2_dlimb c = 0;
#pragma GCC unroll 8
    for (int j = 0; j < SM2_LIMBS; j++) {
      c += (sm2_dlimb)a[j] * b[i] + t[j];
      t[j] = (sm2_limb)c;
      c >>= SM2_LIMB_BITS;
    }
    c += t[SM2_LIMBS];
    t[SM2_LIMBS] = (sm2_limb)c;
    t[SM2_LIMBS + 1] = (sm2_limb)(c >> SM2_LIMB_BITS);

    /* Add m * n so the low limb becomes zero, and drop it. */
    sm2_limb m = t[0] * order_neg_inv;
    c = (sm2_dlimb)m * order[0] + t[0];
    c >>= SM2_LIMB_BITS;
#pragma GCC unroll 8
    for (int j = 1; j < SM2_LIMBS; j++) {
      c += (sm2_dlimb)m * order[j] + t[j];
      t[j - 1] = (sm2_limb)c;
      c >>= SM2_LIMB_BITS;
    }
    c += t[SM2_LIMBS];
    t[SM2_LIMBS - 1] = (sm2_limb)c;
    t[SM2_LIMBS] = t[SM2_LIMBS + 1] + (sm2_limb)(c >> SM2_LIMB_BITS);
  }
  /* t < 2n: subtract n unless that borrows without the extra top limb. */
  sm2_limb d[SM2_LIMBS];
  sm2_limb borrow = sm2_limbs_sub(d, t, order);
  sm2_limbs_select(r, sm2_limb_mask(borrow & (t[SM2_LIMBS] ^ 1)), t, d);
}

}  // namespace

void sm2_scalar_clear(sm2_scalar *r)
{
  for (int i = 0; i < SM2_LIMBS; i++)
    r->d[i] = 0;
}

void sm2_scalar_set_int(sm2_scalar *r, uint32_t v)
{
  sm2_scalar_clear(r);
  r->d[0] = v;
}

void sm2_scalar_set_b32(sm2_scalar *r, const uint8_t in[32], int *overflow)
{
  sm2_limb v[SM2_LIMBS], d[SM2_LIMBS];
  sm2_limbs_from_b32(v, in);
  sm2_limb below = sm2_limbs_sub(d, v, order);
  sm2_limbs_select(r->d, sm2_limb_mask(below), v, d);
  if (overflow)
    *overflow = (int)(below ^ 1);
  verify(r);
}

void sm2_scalar_get_b32(uint8_t out[32], const sm2_scalar *a)
{
  verify(a);
  sm2_limbs_to_b32(out, a->d);
}

int sm2_scalar_is_zero(const sm2_scalar *a)
{
  verify(a);
  return sm2_limbs_is_zero(a->d);
}

int sm2_scalar_equal(const sm2_scalar *a, const sm2_scalar *b)
{
  verify(a);
  verify(b);
  return sm2_limbs_equal(a->d, b->d);
}

int sm2_scalar_is_even(const sm2_scalar *a)
{
  verify(a);
  return (int)((a->d[0] & 1) ^ 1);
}

void sm2_scalar_cmov(sm2_scalar *r, const sm2_scalar *a, int flag)
{
  verify(a);
  sm2_limbs_select(r->d, sm2_limb_mask((sm2_limb)flag), a->d, r->d);
}

void sm2_scalar_add(sm2_scalar *r, const sm2_scalar *a, const sm2_scalar *b)
{
  verify(a);
  verify(b);
  sm2_limbs_add_mod(r->d, a->d, b->d, order);
  verify(r);
}

void sm2_scalar_sub(sm2_scalar *r, const sm2_scalar *a, const sm2_scalar *b)
{
  verify(a);
  verify(b);
  sm2_limbs_sub_mod(r->d, a->d, b->d, order);
  verify(r);
}

void sm2_scalar_negate(sm2_scalar *r, const sm2_scalar *a)
{
  sm2_scalar zero;
  sm2_scalar_clear(&zero);
  sm2_scalar_sub(r, &zero, a);
}

void sm2_scalar_cond_negate(sm2_scalar *r, int flag)
{
  sm2_scalar negated;
  sm2_scalar_negate(&negated, r);
  sm2_scalar_cmov(r, &negated, flag);
}

void sm2_scalar_mul(sm2_scalar *r, const sm2_scalar *a, const sm2_scalar *b)
{
  verify(a);
  verify(b);
  sm2_limb t[SM2_LIMBS];
  mont_mul(t, a->d, b->d);
  mont_mul(r->d, t, r_squared);
  verify(r);
}

void sm2_scalar_inv(sm2_scalar *r, const sm2_scalar *a)
{
  verify(a);
  sm2_modinv(r->d, a->d, &order_modinv);
  verify(r);
}

uint32_t sm2_scalar_get_bits(const sm2_scalar *a, unsigned offset, unsigned count)
{
  verify(a);
  unsigned limb = offset / SM2_LIMB_BITS, shift = offset % SM2_LIMB_BITS;
  sm2_limb v = a->d[limb] >> shift;
  if (shift + count > SM2_LIMB_BITS)
    v |= a->d[limb + 1] << (SM2_LIMB_BITS - shift);
  return (uint32_t)v & (uint32_t)(((uint64_t)1 << count) - 1);
}

namespace {

/* Bits offset .. offset + count - 1 of a, reading zeros from bit 256 on. */
uint32_t bits_from(const sm2_scalar *a, int offset, int count)
{
  if (offset >= 256)
    return 0;
  if (offset + count > 256)
    count = 256 - offset;
  return sm2_scalar_get_bits(a, (unsigned)offset, (unsigned)count);
}

}  // namespace

int sm2_scalar_wnaf_var(int8_t wnaf[257], const sm2_scalar *a, int w)
{
  for (int i = 0; i < 257; i++)
    wnaf[i] = 0;
  int bit = 0, carry = 0, last = -1;
  while (bit < 257) {
    if ((int)bits_from(a, bit, 1) == carry) {
      bit++;
      continue;
    }
    /* Here bits + carry is odd: a nonzero digit starts at bit. */
    int now = w < 257 - bit ? w : 257 - bit;
    int word = (int)bits_from(a, bit, now) + carry;
    carry = (word >> (w - 1)) & 1;
    word -= carry << w;
    wnaf[bit] = (int8_t)word;
    last = bit;
    bit += now;
  }
  return last + 1;
}
