/*
 * sm4_sliced.cpp - SM4's S-box and rounds on bit slices (see sm4_sliced.h).
 *
 * The S-box is an inverse in GF(2^8) between two affine maps (GB/T 32907's
 * S-box is S(x) = A inv(A x + 0xD3) + 0xD3, A the circulant matrix of 0xA7,
 * inv the inverse modulo x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1, with
 * inv(0) = 0). The inverse is taken in the isomorphic field
 * GF(16)[y]/(y^2 + y + z^3) over GF(16) = GF(2)[z]/(z^4 + z + 1), where it
 * costs one inverse and three products in GF(16); the two affine maps below
 * include the change of representation between the fields. The unit tests
 * compare the logic with the S-box table of the standard for all 256
 * inputs.
 */
#include "sm4_sliced.h"

#include "word_access.h"

typedef uint64_t slice;

/* Row k: the input bits whose XOR, with bit k of the constant, makes output
 * bit k. In: x to the tower field's form of A x + 0xD3. Out: the tower
 * field's inverse v to A v + 0xD3. */
static constexpr uint8_t sbox_in_rows[8] = { 0xd8, 0x65, 0xbe, 0xe3, 0x93, 0x40, 0xc4, 0x7f };
static constexpr uint8_t sbox_in_constant = 0xac;
static constexpr uint8_t sbox_out_rows[8] = { 0x93, 0x45, 0xe4, 0x95, 0x1a, 0xba, 0x57, 0x19 };
static constexpr uint8_t sbox_out_constant = 0xd3;

/* The helpers below are inlined into one body and their loops unrolled, so
 * that the constant rows fold into plain XORs of slices. */
#define SLICED_INLINE __attribute__((always_inline)) static inline

/* out = M in + c, M given by its rows (public constants). */
SLICED_INLINE void slice_affine(const uint8_t rows[8], uint8_t c, const slice in[8], slice out[8])
{
#pragma GCC unroll 8
  for (int k = 0; k < 8; k++) {
    slice acc = (slice)0 - (slice)((c >> k) & 1);
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++)
      acc ^= in[j] & ((slice)0 - (slice)((rows[k] >> j) & 1));
    out[k] = acc;
  }
}

/* GF(16) elements as four slices, the coefficient of z^0 first. */
SLICED_INLINE void gf16_mul(const slice a[4], const slice b[4], slice c[4])
{
  const slice p0 = a[0] & b[0];
  const slice p1 = (a[0] & b[1]) ^ (a[1] & b[0]);
  const slice p2 = (a[0] & b[2]) ^ (a[1] & b[1]) ^ (a[2] & b[0]);
  const slice p3 = (a[0] & b[3]) ^ (a[1] & b[2]) ^ (a[2] & b[1]) ^ (a[3] & b[0]);
  const slice p4 = (a[1] & b[3]) ^ (a[2] & b[2]) ^ (a[3] & b[1]);
  const slice p5 = (a[2] & b[3]) ^ (a[3] & b[2]);
  const slice p6 = a[3] & b[3];
  /* z^4 = z + 1, z^5 = z^2 + z, z^6 = z^3 + z^2 */
  c[0] = p0 ^ p4;
  c[1] = p1 ^ p4 ^ p5;
  c[2] = p2 ^ p5 ^ p6;
  c[3] = p3 ^ p6;
}

SLICED_INLINE void gf16_square(const slice a[4], slice c[4])
{
  c[0] = a[0] ^ a[2];
  c[1] = a[2];
  c[2] = a[1] ^ a[3];
  c[3] = a[3];
}

/* a^-1 in GF(16), and 0 for 0: the algebraic normal form of each output
 * bit of the inverse modulo z^4 + z + 1. */
SLICED_INLINE void gf16_inverse(const slice a[4], slice c[4])
{
  const slice a01 = a[0] & a[1], a02 = a[0] & a[2], a12 = a[1] & a[2];
  const slice a03 = a[0] & a[3], a13 = a[1] & a[3], a23 = a[2] & a[3];
  c[0] = a[0] ^ a[1] ^ a[2] ^ a[3] ^ a02 ^ a12 ^ (a01 & a[2]) ^ (a12 & a[3]);
  c[1] = a01 ^ a02 ^ a12 ^ a[3] ^ a13 ^ (a01 & a[3]);
  c[2] = a01 ^ a[2] ^ a02 ^ a[3] ^ a03 ^ (a02 & a[3]);
  c[3] = a[1] ^ a[2] ^ a[3] ^ a03 ^ a13 ^ a23 ^ (a12 & a[3]);
}

/* The inverse of a1 y + a0 (a0 in slices 0..3, a1 in 4..7): with
 * d = z^3 a1^2 + a1 a0 + a0^2 it is (a1 / d) y + (a0 + a1) / d. */
SLICED_INLINE void tower_inverse(const slice a[8], slice c[8])
{
  const slice *a0 = a, *a1 = a + 4;
  slice s1[4], s0[4], m[4], d[4], di[4], sum[4];
  gf16_square(a1, s1);
  gf16_square(a0, s0);
  gf16_mul(a1, a0, m);
  /* z^3 s1, reduced by z^4 = z + 1 */
  d[0] = s1[1] ^ m[0] ^ s0[0];
  d[1] = s1[1] ^ s1[2] ^ m[1] ^ s0[1];
  d[2] = s1[2] ^ s1[3] ^ m[2] ^ s0[2];
  d[3] = s1[0] ^ s1[3] ^ m[3] ^ s0[3];
  gf16_inverse(d, di);
  for (int i = 0; i < 4; i++)
    sum[i] = a0[i] ^ a1[i];
  gf16_mul(sum, di, c);
  gf16_mul(a1, di, c + 4);
}

/* The S-box on 64 bytes at once: x[i] holds bit i of every byte. */
SLICED_INLINE void sbox_slices(const slice x[8], slice y[8])
{
  slice u[8], v[8];
  slice_affine(sbox_in_rows, sbox_in_constant, x, u);
  tower_inverse(u, v);
  slice_affine(sbox_out_rows, sbox_out_constant, v, y);
}

uint32_t sm4_sliced_tau(uint32_t x)
{
  /* Slice i holds bit i of byte j of x at bit 8j: a shift and a mask. The
   * logic keeps the bits apart, and the bits between them, which the
   * constants fill, are masked off at the end. */
  const uint32_t lanes = 0x01010101u;
  slice in[8], out[8];
  for (int i = 0; i < 8; i++)
    in[i] = (x >> i) & lanes;
  sbox_slices(in, out);
  uint32_t y = 0;
  for (int i = 0; i < 8; i++)
    y |= ((uint32_t)out[i] & lanes) << i;
  return y;
}

/* The 32 x 32 bit matrix a transposed in place: bit c of a[r] goes to bit r
 * of a[c]. Swaps ever smaller blocks: 16 x 16, then 8 x 8, ... */
static void transpose_32x32(uint32_t a[32])
{
  uint32_t mask = 0x0000FFFFu;
  for (int width = 16; width != 0; width >>= 1, mask ^= mask << width) {
    for (int r = 0; r < 32; r = (r + width + 1) & ~width) {
      const uint32_t t = ((a[r] >> width) ^ a[r + width]) & mask;
      a[r] ^= t << width;
      a[r + width] ^= t;
    }
  }
}

/* The halves of a packed slice exchanged: the word rotated by 16. */
static inline slice swap_halves(slice v)
{
  return (v << 32) | (v >> 32);
}

/* x0 ^= v rotated left by r, for the packed slice v of bits k and k + 16:
 * B <<< r moves bit k to k + r, and a bit that passes 16 or 32 lands in
 * the other half. */
SLICED_INLINE void xor_rotated(slice x0[16], int k, int r, slice v)
{
  const int d = k + r;
  if (d < 16)
    x0[d] ^= v;
  else if (d < 32)
    x0[d - 16] ^= swap_halves(v);
  else
    x0[d - 32] ^= v;
}

/* One round on packed sliced words: x0 ^= L(tau(x1 ^ x2 ^ x3 ^ rk)). A
 * packed slice k (0..15) holds bit k of the word's 32 blocks in its low
 * half and bit k + 16 in its high half, so bytes 0 and 2 of the word go
 * through the S-box together, then bytes 1 and 3. The round key's bits
 * become all-zero or all-one halves. */
SLICED_INLINE void sliced_round(slice *x0, const slice *x1, const slice *x2, const slice *x3, uint32_t rk)
{
#pragma GCC unroll 2
  for (int j = 0; j < 2; j++) {
    slice t[8], s[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
      const int k = 8 * j + i;
      const slice key = (slice)(0u - ((rk >> k) & 1)) | ((slice)(0u - ((rk >> (k + 16)) & 1)) << 32);
      t[i] = x1[k] ^ x2[k] ^ x3[k] ^ key;
    }
    sbox_slices(t, s);
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
      const int k = 8 * j + i;
      x0[k] ^= s[i];
      xor_rotated(x0, k, 2, s[i]);
      xor_rotated(x0, k, 10, s[i]);
      xor_rotated(x0, k, 18, s[i]);
      xor_rotated(x0, k, 24, s[i]);
    }
  }
}

void sm4_sliced_blocks(const uint32_t rk[32], int32_t n, const uint8_t *in, uint8_t *out, const uint8_t *chain)
{
  /* p[w]: word w of the 32 blocks as 16 packed slices. */
  slice p[4][16];
  for (int w = 0; w < 4; w++) {
    uint32_t rows[32];
    for (int b = 0; b < SM4_SLICED_BLOCKS; b++)
      rows[b] = b < n ? load_be32(in + 16 * b + 4 * w) : 0;
    transpose_32x32(rows);
    for (int k = 0; k < 16; k++)
      p[w][k] = rows[k] | ((slice)rows[k + 16] << 32);
  }
  for (int i = 0; i < 32; i++)
    sliced_round(p[i % 4], p[(i + 1) % 4], p[(i + 2) % 4], p[(i + 3) % 4], rk[i]);
  /* The output is X35 X34 X33 X32: slots 3, 2, 1, 0, one word at a time
   * for all blocks. From the last block to the first: in CBC, word w of
   * block b - 1 of in is still there when word w of block b of out is
   * written over it. */
  for (int w = 0; w < 4; w++) {
    uint32_t rows[32];
    for (int k = 0; k < 16; k++) {
      rows[k] = (uint32_t)p[3 - w][k];
      rows[k + 16] = (uint32_t)(p[3 - w][k] >> 32);
    }
    transpose_32x32(rows);
    for (int b = n - 1; b >= 0; b--) {
      const uint8_t *prev = chain == nullptr ? nullptr : b == 0 ? chain : in + 16 * (b - 1);
      store_be32(out + 16 * b + 4 * w, rows[b] ^ (prev == nullptr ? 0 : load_be32(prev + 4 * w)));
    }
  }
}
