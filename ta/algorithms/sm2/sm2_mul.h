/*
 * sm2_mul.h - scalar multiplication on the SM2 curve.
 *
 * sm2_mul_base and sm2_mul_point run in constant time in the scalar and the
 * point: a fixed schedule of doublings and additions, every table entry
 * read by a full scan with masks. sm2_mul_base_point_var serves
 * verification, whose inputs are all public, and runs in variable time.
 * Scalars are below n (sm2_scalar keeps them reduced). Results are affine;
 * the point at infinity is reported, never returned as a point.
 */
#ifndef CRYPTO_ENGINE_SM2_MUL_H
#define CRYPTO_ENGINE_SM2_MUL_H

#include "sm2_point.h"
#include "sm2_result.h"
#include "sm2_scalar.h"

/* r = k G by fixed windows of 4 bits over the table of sm2_base_table.h:
 * 63 additions of a selected multiple, no doubling. Returns 1, or 0 with
 * r = (0, 0) for k = 0. No heap. */
int sm2_mul_base(sm2_apoint *r, const sm2_scalar *k);

/* r[i] = k[i] G for i = 0, 1, each as sm2_mul_base computes it, with one
 * constant-time inversion shared by the two conversions to affine; the two
 * Jacobian points in TEE_Malloc memory (wiped and released before
 * returning). Returns 1, or 0 with the point at infinity as (0, 0) when
 * either scalar is 0, and SM2_NO_MEMORY with r = (0, 0), (0, 0) when the
 * memory cannot be obtained. */
int sm2_mul_base_pair(sm2_apoint r[2], const sm2_scalar k[2]);

/* r = k p by signed windows of 4 bits (digits in [-8, 8] read from
 * overlapping windows of k, no carry between them): a table of 1p..8p (made
 * affine by one shared constant-time inversion) and the working points in
 * TEE_Malloc memory (1800 bytes, wiped and released before returning), then
 * 64 rounds of one mixed addition of a selected entry, negated for a
 * negative digit, 4 doublings apart. p is taken as given (off the curve, it is
 * multiplied on the curve through it). Returns 1, or 0 with r = (0, 0) when
 * the result is the point at infinity or p has an order of 15 or less (only
 * points off the curve do, such as (1, 0) and (0, 0)), and SM2_NO_MEMORY
 * when the table's memory cannot be obtained. */
int sm2_mul_point(sm2_apoint *r, const sm2_apoint *p, const sm2_scalar *k);

/* r = s G + t p for public s, t and p, in variable time, in Jacobian form
 * (verification compares its x without an inversion): a width-8 NAF of s
 * over the fixed odd multiples of G and a width-5 NAF of t over p, 3p, ...,
 * 15p (made affine by one shared inversion) interleaved, the table in
 * TEE_Malloc memory (released before returning). Returns 1, or 0 for the
 * point at infinity (Z = 0), and SM2_NO_MEMORY, with r at infinity, when
 * the table's memory cannot be obtained. */
int sm2_mul_base_point_var(sm2_jpoint *r, const sm2_scalar *s, const sm2_scalar *t, const sm2_apoint *p);

#endif /* CRYPTO_ENGINE_SM2_MUL_H */
