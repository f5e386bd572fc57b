/*
 * sm2_curve.h - the SM2 curve y^2 = x^3 + ax + b of GB/T 32918.5 (a = p - 3,
 * cofactor 1): its constants as they enter the identity digest, the
 * conversion of points between bytes and field elements, and the on-curve
 * test.
 *
 * Points at the byte level are 64 bytes, x then y, each 32 bytes big-endian,
 * no marker; 64 zero bytes stand for the point at infinity, which is not on
 * the curve (b != 0).
 */
#ifndef CRYPTO_ENGINE_SM2_CURVE_H
#define CRYPTO_ENGINE_SM2_CURVE_H

#include <stdint.h>

#include "sm2_point.h"

/* a, b, Gx and Gy, each 32 bytes big-endian, in this order. */
extern const uint8_t sm2_curve_a_b_g[128];

/* pt = xy, each coordinate reduced modulo p (coordinates of p or more count
 * modulo p). */
void sm2_point_from_bytes(sm2_apoint *pt, const uint8_t xy[64]);

/* xy = pt, big-endian x then y. */
void sm2_point_to_bytes(uint8_t xy[64], const sm2_apoint *pt);

/* 1 if the 64 bytes are all zero (the point at infinity), else 0. */
int sm2_point_bytes_are_zero(const uint8_t xy[64]);

/* 1 if y^2 = x^3 + ax + b (mod p), else 0 after the trace line
 * "not on curve: y^2 == x^3 + ax + b". Variable time: it tests received,
 * public points. */
int sm2_point_on_curve_var(const sm2_apoint *pt);

/* pt = the public key xy, for verification and encryption: 1 when both
 * coordinates lie below p and the point is on the curve, else 0 without a
 * trace line (pt then not to be used). The point formulas do not use b, so a
 * key off the curve would be multiplied on another curve, where it may have
 * a small order (such as (X, 0), which doubles to the point at infinity);
 * 64 zero bytes, the point at infinity, are not on the curve. A coordinate
 * of p or more is refused, as OpenSSL refuses it, so that each key has one
 * encoding. Variable time: public keys only. */
int sm2_public_key_from_bytes_var(sm2_apoint *pt, const uint8_t xy[64]);

#endif /* CRYPTO_ENGINE_SM2_CURVE_H */
