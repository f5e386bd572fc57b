/*
 * sm2_sign.cpp - SM2 signatures: identity digest, message digest, key pair,
 * signing and verification by simultaneous multiplication.
 */
#include "sm2_sign.h"

#include "sm2_field.h"
#include "sm3.h"
#include "tee_headers.h"


/* a, b, Gx and Gy big-endian, as they enter Z. */
static const uint8_t z_curve_constants[128] = {
    0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfc,
    0x28, 0xe9, 0xfa, 0x9e, 0x9d, 0x9f, 0x5e, 0x34, 0x4d, 0x5a, 0x9e, 0x4b, 0xcf, 0x65, 0x09, 0xa7,
    0xf3, 0x97, 0x89, 0xf5, 0x15, 0xab, 0x8f, 0x92, 0xdd, 0xbc, 0xbd, 0x41, 0x4d, 0x94, 0x0e, 0x93,
    0x32, 0xc4, 0xae, 0x2c, 0x1f, 0x19, 0x81, 0x19, 0x5f, 0x99, 0x04, 0x46, 0x6a, 0x39, 0xc9, 0x94,
    0x8f, 0xe3, 0x0b, 0xbf, 0xf2, 0x66, 0x0b, 0xe1, 0x71, 0x5a, 0x45, 0x89, 0x33, 0x4c, 0x74, 0xc7,
    0xbc, 0x37, 0x36, 0xa2, 0xf4, 0xf6, 0x77, 0x9c, 0x59, 0xbd, 0xce, 0xe3, 0x6b, 0x69, 0x21, 0x53,
    0xd0, 0xa9, 0x87, 0x7c, 0xc6, 0x2a, 0x47, 0x40, 0x02, 0xdf, 0x32, 0xe5, 0x21, 0x39, 0xf0, 0xa0,
};

static const uint8_t *const N = sm2_curve.n;
static const uint8_t *const P = sm2_curve.p;

int sm2_compute_z(const uint8_t *id, int32_t id_len, const uint8_t xa[32], const uint8_t ya[32],
                  uint8_t z[32])
{
  /* A negative length would reach memcpy as a huge size: refused like an
   * overlong one. */
  if (id_len < 0 || id_len > SM2_ID_MAX_LEN)
    return -1;
  uint8_t buf[2 + SM2_ID_MAX_LEN + 192];
  uint32_t bits = (uint32_t)id_len * 8;
  buf[0] = (uint8_t)(bits >> 8);
  buf[1] = (uint8_t)bits;
  if (id_len > 0)
    memcpy(buf + 2, id, (size_t)id_len);
  uint8_t *tail = buf + 2 + id_len;
  memcpy(tail, z_curve_constants, sizeof z_curve_constants);
  memcpy(tail + 128, xa, 32);
  memcpy(tail + 160, ya, 32);
  sm3_digest(buf, 194 + id_len, z);
  return 0;
}

/* Length of a zero-terminated identity, looking at most one byte past the
 * longest accepted one so an unterminated string is never overread. */
static int32_t identity_length(const char *id)
{
  int32_t len = 0;
  while (len <= SM2_ID_MAX_LEN && id[len] != '\0')
    len++;
  return len;
}

int sm2_compute_e(const char *id, uint32_t /* id_size: the terminator decides */,
                  const uint8_t xa[32], const uint8_t ya[32], const uint8_t *msg, int32_t msg_len,
                  uint8_t e[32])
{
  /* msg_len + 32 must not wrap in int32. */
  if (id == NULL || msg_len < 0 || msg_len > INT32_MAX - 32 || (msg == NULL && msg_len > 0))
    return 0;
  uint8_t z[32];
  if (sm2_compute_z((const uint8_t *)id, identity_length(id), xa, ya, z) != 0)
    return 0;
  int32_t total = msg_len + 32;
  /* Hint 0 zero-fills the buffer. A failed allocation fails the operation. */
  uint8_t *buf = (uint8_t *)TEE_Malloc((size_t)total, 0);
  if (buf == NULL)
    return 0;
  memcpy(buf, z, 32);
  if (msg_len > 0)
    memcpy(buf + 32, msg, (size_t)msg_len);
  sm3_digest(buf, total, e);
  TEE_Free(buf);
  return 1;
}

/* 1 if d mod n is 0 or n - 1: scalars that give no usable key (d * G would
 * be the point at infinity or -G, and 1 + d has no inverse). */
static int private_key_unusable(const u256 d)
{
  u256 r;
  u256_reduce_once(r, d, N);
  u256 one = {1};
  u256_add_mod(r, r, one, N);
  return u256_is_zero(r) || u256_compare(r, one) == 0;
}

int sm2_keypair_from_random(uint8_t pub[64], const uint8_t priv[32])
{
  u256 d;
  u256_from_be_bytes(d, priv);
  /* Refused keys make the caller draw again rather than hand out a key pair
   * that cannot sign. */
  if (private_key_unusable(d))
    return 0;
  sm2_point q;
  if (!sm2_scalar_mul(&q, &sm2_curve.g, d))
    return 0;
  u256_to_be_bytes(pub, q.x);
  u256_to_be_bytes(pub + 32, q.y);
  return 1;
}

int sm2_sign_core(u256 r, u256 s, u256 d, const u256 k, const u256 e)
{
  u256 k1;
  u256_reduce_once(k1, k, N);
  if (u256_is_zero(k1))
    return 0;
  sm2_point p1;
  if (!sm2_scalar_mul(&p1, &sm2_curve.g, k1))
    return 0; /* k1 = n - 1 */

  /* r = (e + x1) mod n. Both are reduced first: x1 < p and e < 2^256 can
   * exceed n, and their sum can exceed 2^256 + n. */
  u256 e1;
  u256_reduce_once(e1, e, N);
  u256_reduce_once(p1.x, p1.x, N);
  u256_add_mod(r, p1.x, e1, N);
  u256 t;
  u256_add_mod(t, r, k1, N);
  if (u256_is_zero(r) || u256_is_zero(t))
    return 0;

  u256_mul_mod(s, r, d, N);
  u256_sub_mod(s, k1, s, N); /* k1 - r d */
  u256 one = {1};
  u256_reduce_once(d, d, N);
  u256_add_mod(d, d, one, N);
  u256_inverse_mod(d, d, N); /* 0 when 1 + d = 0 mod n */
  if (u256_is_zero(d))
    return 0;
  u256_mul_mod(s, d, s, N);
  return !u256_is_zero(s);
}

/* The signing chain is the TA's deepest: sm2_compute_e runs two SM3 digests
 * below it. So what sm2_sign_message keeps live across sm2_compute_e is
 * only the public key, e and its bytes; the scalar multiplication and the
 * signing numbers sit in frames of their own, beside that call rather than
 * above it (noinline keeps GCC from merging them back into one frame). */

/* xy = d * G, big-endian x then y; 0 when d mod n is 0 or n - 1. */
__attribute__((noinline)) static int own_public_key(uint8_t xy[64], const uint8_t priv[32])
{
  u256 d;
  sm2_point q;
  u256_from_be_bytes(d, priv);
  if (!sm2_scalar_mul(&q, &sm2_curve.g, d))
    return 0;
  u256_to_be_bytes(xy, q.x);
  u256_to_be_bytes(xy + 32, q.y);
  return 1;
}

/* e for msg under the public key d * G, derived here rather than taken from
 * the caller. 0 when d * G fails (d mod n of 0 or n - 1) or e does. */
__attribute__((noinline)) static int digest_under_own_key(u256 e, const uint8_t priv[32], const uint8_t *msg,
                                                          int32_t msg_len, const char *id, uint8_t id_size)
{
  uint8_t xy[64];
  uint8_t e_bytes[32];
  if (!own_public_key(xy, priv) || !sm2_compute_e(id, id_size, xy, xy + 32, msg, msg_len, e_bytes))
    return 0;
  u256_from_be_bytes(e, e_bytes);
  return 1;
}

/* sig = r || s for e under d with the nonce k; 0 when sm2_sign_core
 * refuses. */
__attribute__((noinline)) static int sign_digest(uint8_t sig[64], const uint8_t priv[32], const uint8_t k[32],
                                                 const u256 e)
{
  u256 d, kk, r, s;
  u256_from_be_bytes(d, priv);
  u256_from_be_bytes(kk, k);
  if (sm2_sign_core(r, s, d, kk, e) != 1)
    return 0;
  u256_to_be_bytes(sig, r);
  u256_to_be_bytes(sig + 32, s);
  return 1;
}

int sm2_sign_message(uint8_t sig[64], const uint8_t *msg, int32_t msg_len, const char *id,
                     uint8_t id_size, const uint8_t priv[32], const uint8_t k[32])
{
  u256 e;
  /* Every refusal, of the key, the digest or the nonce, logs the same line. */
  if (!digest_under_own_key(e, priv, msg, msg_len, id, id_size) || !sign_digest(sig, priv, k, e)) {
    EMSG_RAW("ecdsa_sign error");
    return 0;
  }
  return 1;
}

/* Adds the affine table point t to the Jacobian accumulator (x, y, z):
 * t is moved onto z, then a co-Z addition; z becomes 0 when the two points
 * share their x (equal or opposite), which verification then refuses. */
static void add_table_point(u256 x, u256 y, u256 z, const sm2_point *t)
{
  u256 tx, ty, h;
  u256_copy(tx, t->x);
  u256_copy(ty, t->y);
  sm2_scale_by_z(tx, ty, z);
  u256_sub_mod(h, x, tx, P);
  sm2_coz_add(tx, ty, x, y);
  sm2p_mul(z, z, h);
}

/* 0 for none, 1 for G, 2 for Q, 3 for G + Q: (bit i of s) + 2 * (bit i of t). */
static int table_index(const u256 s, const u256 t, uint32_t i)
{
  return (u256_test_bit(s, i) ? 1 : 0) + (u256_test_bit(t, i) ? 2 : 0);
}

int sm2_verify_core(const sm2_point *pub, const u256 e, const u256 r, const u256 s)
{
  if (u256_is_zero(r) || u256_is_zero(s) || u256_compare(r, N) >= 0 || u256_compare(s, N) >= 0)
    return 0;
  u256 t;
  u256_add_mod(t, r, s, N);
  if (u256_is_zero(t))
    return 0;

  /* table[index - 1]: G, Q, G + Q. Q's coordinates count modulo p, like
   * every field input. */
  sm2_point table[3];
  u256_copy(table[0].x, sm2_curve.g.x);
  u256_copy(table[0].y, sm2_curve.g.y);
  u256_reduce_once(table[1].x, pub->x, P);
  u256_reduce_once(table[1].y, pub->y, P);
  u256 z = {1};
  table[2] = table[1];
  add_table_point(table[2].x, table[2].y, z, &table[0]);
  if (u256_is_zero(z))
    return 0; /* Q = +-G */
  u256_inverse_mod(z, z, P);
  sm2_scale_by_z(table[2].x, table[2].y, z);

  /* The top bit is set in s or in t, so the accumulator starts on a table
   * point, with Z = 1. */
  int top = (int)u32_max((uint32_t)u256_bit_count(s), (uint32_t)u256_bit_count(t)) - 1;
  const sm2_point *start = &table[table_index(s, t, (uint32_t)top) - 1];
  u256 x, y;
  u256_copy(x, start->x);
  u256_copy(y, start->y);
  u256_clear(z);
  z[0] = 1;
  for (int i = top - 1; i >= 0; i--) {
    sm2_jacobian_double(x, y, z);
    int index = table_index(s, t, (uint32_t)i);
    if (index != 0)
      add_table_point(x, y, z, &table[index - 1]);
  }
  if (u256_is_zero(z))
    return 0;
  u256_inverse_mod(z, z, P);
  sm2_scale_by_z(x, y, z);

  u256 e1, v;
  u256_reduce_once(e1, e, N);
  u256_reduce_once(x, x, N);
  u256_add_mod(v, x, e1, N);
  return u256_compare(v, r) == 0;
}

int sm2_verify_message(const uint8_t sig[64], const uint8_t *msg, int32_t msg_len, const char *id,
                       uint8_t id_size, const uint8_t pub[64])
{
  uint8_t e_bytes[32];
  if (!sm2_compute_e(id, id_size, pub, pub + 32, msg, msg_len, e_bytes))
    return 0;
  u256 e, r, s;
  sm2_point q;
  u256_from_be_bytes(e, e_bytes);
  u256_from_be_bytes(r, sig);
  u256_from_be_bytes(s, sig + 32);
  u256_from_be_bytes(q.x, pub);
  u256_from_be_bytes(q.y, pub + 32);
  return sm2_verify_core(&q, e, r, s);
}
