/*
 * sm2_sign.cpp - SM2 signatures: identity digest, message digest, key pair,
 * signing, and verification by one combined multiplication.
 */
#include "sm2_sign.h"

#include "secret_check.h"
#include "sm2_curve.h"
#include "sm2_mul.h"
#include "sm3.h"
#include "tee_headers.h"

int sm2_compute_z(const uint8_t *id, int32_t id_len, const uint8_t xa[32], const uint8_t ya[32], uint8_t z[32])
{
  /* A negative length would reach memcpy as a huge size: refused like an
   * overlong one. */
  if (id_len < 0 || id_len > SM2_ID_MAX_LEN)
    return 0;
  uint8_t buf[2 + SM2_ID_MAX_LEN + 192];
  uint32_t bits = (uint32_t)id_len * 8;
  buf[0] = (uint8_t)(bits >> 8);
  buf[1] = (uint8_t)bits;
  if (id_len > 0)
    memcpy(buf + 2, id, (size_t)id_len);
  uint8_t *tail = buf + 2 + id_len;
  memcpy(tail, sm2_curve_a_b_g, sizeof sm2_curve_a_b_g);
  memcpy(tail + 128, xa, 32);
  memcpy(tail + 160, ya, 32);
  sm3_digest(buf, 194 + id_len, z);
  return 1;
}

int sm2_identity_digest_begin(sm3_hash_state *h, uint32_t id_len)
{
  if (id_len > SM2_LONG_ID_MAX_LEN)
    return 0;
  const uint32_t bits = id_len * 8;
  const uint8_t entl[2] = { (uint8_t)(bits >> 8), (uint8_t)bits };
  sm3_hash_init(h);
  sm3_hash_absorb(h, entl, sizeof entl);
  return 1;
}

void sm2_identity_digest_end(sm3_hash_state *h, const uint8_t pub[64], uint8_t z[32])
{
  sm3_hash_absorb(h, sm2_curve_a_b_g, sizeof sm2_curve_a_b_g);
  sm3_hash_absorb(h, pub, 64);
  sm3_hash_finalize(h, z);
}

/* Length of a zero-terminated identity, looking at most one byte past the
 * longest accepted one so an unterminated string is never overread. */
static int32_t identity_length_var(const char *id)
{
  int32_t len = 0;
  while (len <= SM2_ID_MAX_LEN && id[len] != '\0')
    len++;
  return len;
}

int sm2_compute_e(const char *id, uint32_t /* id_size: the terminator decides */, const uint8_t xa[32],
                  const uint8_t ya[32], const uint8_t *msg, int32_t msg_len, uint8_t e[32])
{
  /* msg_len + 32 must not wrap in int32. */
  if (id == NULL || msg_len < 0 || msg_len > INT32_MAX - 32 || (msg == NULL && msg_len > 0))
    return 0;
  uint8_t z[32];
  if (sm2_compute_z((const uint8_t *)id, identity_length_var(id), xa, ya, z) != 1)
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
  TEE_MemFill(buf, 0, (size_t)total);
  TEE_Free(buf);
  return 1;
}

/* 1 if d is 0 or n - 1 modulo n: scalars that give no usable key (d * G
 * would be the point at infinity, and 1 + d has no inverse). The answer is
 * public: such a key is refused. */
static int private_key_unusable(const sm2_scalar *d)
{
  sm2_scalar one, d1;
  sm2_scalar_set_int(&one, 1);
  sm2_scalar_add(&d1, d, &one);
  int unusable = sm2_scalar_is_zero(d) | sm2_scalar_is_zero(&d1);
  sm2_scalar_clear(&d1);
  SECRET_BECOMES_PUBLIC(&unusable, sizeof unusable);
  return unusable != 0;
}

/* xy = d * G, big-endian x then y; 0 when d mod n is 0 or n - 1. Kept in a
 * frame of its own (noinline), beside the digest's SM3 calls rather than
 * above them: the signing chain is the TA's deepest. */
__attribute__((noinline)) static int public_key_of(uint8_t xy[64], const uint8_t priv[32])
{
  sm2_scalar d;
  sm2_apoint q;
  sm2_scalar_set_b32(&d, priv, NULL);
  int ok = 0;
  if (!private_key_unusable(&d)) {
    /* Always 1 for a usable key; the flag is public like the refusal. */
    ok = sm2_mul_base(&q, &d);
    SECRET_BECOMES_PUBLIC(&ok, sizeof ok);
  }
  if (ok) {
    sm2_point_to_bytes(xy, &q);
    SECRET_BECOMES_PUBLIC(xy, 64);
  }
  TEE_MemFill(&d, 0, sizeof d);
  TEE_MemFill(&q, 0, sizeof q);
  return ok;
}

int sm2_keypair_from_random(uint8_t pub[64], const uint8_t priv[32])
{
  /* Refused keys make the caller draw again rather than hand out a key pair
   * that cannot sign. */
  return public_key_of(pub, priv);
}

/* The signing core keeps only r across the multiplication: k G and the
 * arithmetic after it run in frames of their own (noinline), side by side. */

/* r = (e + x1) mod n. Both are reduced first: x1 < p and e < 2^256 can
 * exceed n. */
__attribute__((noinline)) static void r_of(sm2_scalar *r, const sm2_fe *x1, const uint8_t e[32])
{
  uint8_t bytes[32];
  sm2_scalar x1n, en;
  sm2_fe_get_b32(bytes, x1);
  sm2_scalar_set_b32(&x1n, bytes, NULL);
  sm2_scalar_set_b32(&en, e, NULL);
  sm2_scalar_add(r, &x1n, &en);
  TEE_MemFill(bytes, 0, sizeof bytes);
  sm2_scalar_clear(&x1n);
}

/* r = (e + x1) mod n for x1 of (k mod n) G; 0 when k = 0 mod n. */
__attribute__((noinline)) static int sign_r(sm2_scalar *r, const uint8_t k[32], const uint8_t e[32])
{
  sm2_scalar kn;
  sm2_apoint p1;
  sm2_scalar_set_b32(&kn, k, NULL);
  int ok = sm2_mul_base(&p1, &kn);
  SECRET_BECOMES_PUBLIC(&ok, sizeof ok);
  sm2_scalar_clear(&kn);
  r_of(r, &p1.x, e);
  TEE_MemFill(&p1, 0, sizeof p1);
  return ok;
}

/* sig = r || s with s = (1 + d)^-1 (k - r d) for the public r; 0 with sig
 * untouched when r = 0, r + k = n, 1 + d = 0 or s = 0. */
__attribute__((noinline)) static int sign_s(uint8_t sig[64], const sm2_scalar *r, const uint8_t priv[32],
                                            const uint8_t k[32])
{
  sm2_scalar d, kn, s, t;
  sm2_scalar_set_b32(&d, priv, NULL);
  sm2_scalar_set_b32(&kn, k, NULL);
  sm2_scalar_add(&t, r, &kn);
  int refused = sm2_scalar_is_zero(r) | sm2_scalar_is_zero(&t);
  /* 1 + d = 0 leaves no inverse (0 then). */
  sm2_scalar_mul(&s, r, &d);
  sm2_scalar_sub(&s, &kn, &s);
  sm2_scalar_set_int(&t, 1);
  sm2_scalar_add(&d, &d, &t);
  refused |= sm2_scalar_is_zero(&d);
  sm2_scalar_inv(&d, &d);
  sm2_scalar_mul(&s, &d, &s);
  SECRET_BECOMES_PUBLIC(&s, sizeof s);
  refused |= sm2_scalar_is_zero(&s);
  SECRET_BECOMES_PUBLIC(&refused, sizeof refused);
  if (!refused) {
    sm2_scalar_get_b32(sig, r);
    sm2_scalar_get_b32(sig + 32, &s);
  }
  sm2_scalar_clear(&d);
  sm2_scalar_clear(&kn);
  sm2_scalar_clear(&t);
  return !refused;
}

int sm2_sign_core(uint8_t sig[64], const uint8_t priv[32], const uint8_t k[32], const uint8_t e[32])
{
  sm2_scalar r;
  const int ok = sign_r(&r, k, e);
  /* r is public from here on. */
  SECRET_BECOMES_PUBLIC(&r, sizeof r);
  return ok && sign_s(sig, &r, priv, k);
}

int sm2_sign_digest(uint8_t sig[64], const uint8_t priv[32], const uint8_t k[32], const uint8_t e[32])
{
  sm2_scalar d;
  sm2_scalar_set_b32(&d, priv, NULL);
  const int unusable = private_key_unusable(&d);
  sm2_scalar_clear(&d);
  if (unusable || !sm2_sign_core(sig, priv, k, e)) {
    EMSG_RAW("ecdsa_sign error");
    return 0;
  }
  return 1;
}

/* xy = d G (big-endian x then y) and *x1 = x of k G, both multiples by one
 * shared inversion; 0 when d is refused (before any multiplication), k = 0
 * mod n or the multiplications' memory cannot be obtained. */
__attribute__((noinline)) static int signing_points(uint8_t xy[64], sm2_fe *x1, const uint8_t priv[32],
                                                    const uint8_t k[32])
{
  sm2_scalar dk[2];
  sm2_apoint q[2];
  sm2_scalar_set_b32(&dk[0], priv, NULL);
  sm2_scalar_set_b32(&dk[1], k, NULL);
  int ok = 0;
  if (!private_key_unusable(&dk[0])) {
    ok = sm2_mul_base_pair(q, dk);
    SECRET_BECOMES_PUBLIC(&ok, sizeof ok);
  }
  if (ok == 1) {
    sm2_point_to_bytes(xy, &q[0]);
    SECRET_BECOMES_PUBLIC(xy, 64);
    *x1 = q[1].x;
  }
  TEE_MemFill(dk, 0, sizeof dk);
  TEE_MemFill(q, 0, sizeof q);
  return ok == 1;
}

/* r = (e + x1) mod n for x1 of k G and e the digest of msg under the public
 * key d G, derived here rather than taken from the caller. 0 when d or k is
 * refused or e cannot be computed. */
static int r_under_own_key(sm2_scalar *r, const uint8_t priv[32], const uint8_t k[32], const uint8_t *msg,
                           int32_t msg_len, const char *id, uint8_t id_size)
{
  uint8_t xy[64], e[32];
  sm2_fe x1;
  const int ok = signing_points(xy, &x1, priv, k) && sm2_compute_e(id, id_size, xy, xy + 32, msg, msg_len, e);
  if (ok)
    r_of(r, &x1, e);
  sm2_fe_clear(&x1);
  return ok;
}

int sm2_sign_message(uint8_t sig[64], const uint8_t *msg, int32_t msg_len, const char *id, uint8_t id_size,
                     const uint8_t priv[32], const uint8_t k[32])
{
  sm2_scalar r;
  /* Every refusal, of the key, the nonce or the digest, logs the same line.
   * r is public once computed. */
  const int ok = r_under_own_key(&r, priv, k, msg, msg_len, id, id_size);
  SECRET_BECOMES_PUBLIC(&r, sizeof r);
  if (!ok || !sign_s(sig, &r, priv, k)) {
    EMSG_RAW("ecdsa_sign error");
    return 0;
  }
  return 1;
}

/* The order n, big-endian: r and s must lie below it. */
static const uint8_t order_be[32] = {
  0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
  0x72, 0x03, 0xdf, 0x6b, 0x21, 0xc6, 0x05, 0x2b, 0x53, 0xbb, 0xf4, 0x09, 0x39, 0xd5, 0x41, 0x23,
};

/* 1 if the big-endian x lies in [1, n - 1]. */
static int in_signature_range_var(const uint8_t x[32])
{
  static const uint8_t zero[32] = { 0 };
  return memcmp(x, zero, 32) != 0 && memcmp(x, order_be, 32) < 0;
}

/* t = r + s mod n for the big-endian r || s; 0 when t = 0. */
__attribute__((noinline)) static int verification_scalars(sm2_scalar *s, sm2_scalar *t, const uint8_t sig[64])
{
  sm2_scalar r;
  sm2_scalar_set_b32(&r, sig, NULL);
  sm2_scalar_set_b32(s, sig + 32, NULL);
  sm2_scalar_add(t, &r, s);
  return !sm2_scalar_is_zero(t);
}

/* 1 when (e + x1) mod n equals the big-endian r, for x1 = X / Z^2 of q
 * (Z != 0). x1 lies below p, so it is c = (r - e) mod n, or c + n when that
 * stays below p (c < p - n); each candidate is tested as X = c Z^2, without
 * an inversion. */
__attribute__((noinline)) static int x_gives_r_var(const sm2_jpoint *q, const uint8_t e[32], const uint8_t r[32])
{
  /* p - n, big-endian. */
  static const uint8_t p_minus_n_be[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0x8d, 0xfc, 0x20, 0x93, 0xde, 0x39, 0xfa, 0xd5, 0xac, 0x44, 0x0b, 0xf6, 0xc6, 0x2a, 0xbe, 0xdc,
  };
  uint8_t bytes[32];
  sm2_scalar rn, en;
  sm2_scalar_set_b32(&rn, r, NULL);
  sm2_scalar_set_b32(&en, e, NULL);
  sm2_scalar_sub(&rn, &rn, &en);
  sm2_scalar_get_b32(bytes, &rn);
  sm2_fe c, zz, cz;
  sm2_fe_set_b32(&c, bytes); /* below n, so below p: exact */
  sm2_fe_sqr(&zz, &q->z);
  sm2_fe_mul(&cz, &c, &zz);
  if (sm2_fe_equal(&cz, &q->x))
    return 1;
  if (memcmp(bytes, p_minus_n_be, 32) >= 0)
    return 0;
  sm2_fe n;
  sm2_fe_set_b32(&n, order_be);
  sm2_fe_add(&c, &c, &n);
  sm2_fe_mul(&cz, &c, &zz);
  return sm2_fe_equal(&cz, &q->x);
}

int sm2_verify_core(const uint8_t pub[64], const uint8_t e[32], const uint8_t sig[64])
{
  sm2_scalar s, t;
  if (!in_signature_range_var(sig) || !in_signature_range_var(sig + 32) || !verification_scalars(&s, &t, sig))
    return 0;
  sm2_apoint p;
  sm2_jpoint q;
  /* A key off the curve may have a small order there, where t p is then
   * the point at infinity for many t and s G alone passes: refused. */
  if (!sm2_public_key_from_bytes_var(&p, pub))
    return 0;
  if (sm2_mul_base_point_var(&q, &s, &t, &p) != 1)
    return 0;
  return x_gives_r_var(&q, e, sig);
}

int sm2_verify_message(const uint8_t sig[64], const uint8_t *msg, int32_t msg_len, const char *id, uint8_t id_size,
                       const uint8_t pub[64])
{
  uint8_t e[32], rs[64];
  memcpy(rs, sig, sizeof rs);
  if (!sm2_compute_e(id, id_size, pub, pub + 32, msg, msg_len, e))
    return 0;
  return sm2_verify_core(pub, e, rs);
}
