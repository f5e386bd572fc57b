/*
 * sm4_vperm.h - SM4's rounds on one block at a time by vector byte
 * permutations (SSSE3 pshufb, NEON tbl): the S-box is computed with 16-entry
 * tables held in vector registers and looked up by nibbles, so no memory
 * address and no branch depends on the key or the data. Included by the
 * SIMD forms of sm4_serial.h (sm4_vperm_x86.cpp, sm4_vperm_neon.cpp), each
 * of which supplies the handful of vector operations the body below needs.
 *
 * The arithmetic. The S-box is S(x) = A inv(A x + c) + c (sm4_sliced.cpp).
 * The inverse is taken in GF(256) = GF(16)[t]/(t^2 + t + z^3) over
 * GF(16) = GF(2)[z]/(z^4 + z + 1), where an element is i u + k v for a
 * basis (u, v) in which its norm is s (2 i^2 + 2 i k + k^2), s constant
 * (the coefficient a = 2 = z makes the form zero only at 0). Then with
 * j = i + k, and 1/0 taken as a point at infinity (0x80: a permutation
 * gives 0 for it, and XOR with a nibble keeps it there):
 *   io = 1/(1/i + a/k) + j = N/(k + a i),   jo = 1/(1/j + a/k) + i = N/(k + a j)
 * (N the form's value), and since (k + a i)/N and (k + a j)/N are GF(16)
 * linear coordinates of 1/x, the inverse is F1(io) + F2(jo) for two maps of
 * one nibble each: every step is a lookup by a nibble or an XOR.
 *
 * The state is kept in that representation: each byte b of the four words
 * as M b, M = (coordinates (i, k) as k * 16 + i) . A, which is linear, so
 * XOR of words commutes with it; the round keys carry M and the constant
 * M c. The outputs F1(io), F2(jo) of byte k go through S's affine output, L
 * and M in one lookup per output byte (G1, G2 below): L(S(x) << 8k) is
 * L(S(x)) rotated by 8k, so the tables of byte 0 serve every byte with the
 * results rotated. L's constant part, M L(c c c c), is added once per
 * round. Blocks enter through M and leave through M^-1 (two lookups each).
 * The tables were derived from GB/T 32907's S-box and checked against it;
 * the unit tests run every form on the published vectors and against
 * OpenSSL.
 *
 * Each byte of a vector below holds one byte of a 32-bit word of the state,
 * least significant first (the word in the lowest four lanes); the other
 * lanes carry values nothing reads.
 */
#ifndef CRYPTO_ENGINE_SM4_VPERM_H
#define CRYPTO_ENGINE_SM4_VPERM_H

#include <stdint.h>

namespace sm4_vperm {

/* The steps are inlined into the loop even at -Os (the TA kit's), so that
 * the tables stay in registers instead of being passed through memory. */
#define VPERM_INLINE __attribute__((always_inline)) static inline

/* 1/n in GF(16), with 1/0 the point at infinity. */
alignas(16) inline constexpr uint8_t inverse[16] = {
  0x80, 0x01, 0x09, 0x0e, 0x0d, 0x0b, 0x07, 0x06, 0x0f, 0x02, 0x0c, 0x05, 0x0a, 0x04, 0x03, 0x08,
};
/* a/n in GF(16), a = z. */
alignas(16) inline constexpr uint8_t a_over[16] = {
  0x80, 0x02, 0x01, 0x0f, 0x09, 0x05, 0x0e, 0x0c, 0x0d, 0x04, 0x0b, 0x0a, 0x07, 0x08, 0x06, 0x03,
};
/* M b = to_m_low[b & 15] ^ to_m_high[b >> 4], and from_m the inverse. */
alignas(16) inline constexpr uint8_t to_m_low[16] = {
  0x00, 0x9d, 0xfd, 0x60, 0x86, 0x1b, 0x7b, 0xe6, 0x04, 0x99, 0xf9, 0x64, 0x82, 0x1f, 0x7f, 0xe2,
};
alignas(16) inline constexpr uint8_t to_m_high[16] = {
  0x00, 0x6d, 0xb4, 0xd9, 0x97, 0xfa, 0x23, 0x4e, 0x0b, 0x66, 0xbf, 0xd2, 0x9c, 0xf1, 0x28, 0x45,
};
alignas(16) inline constexpr uint8_t from_m_low[16] = {
  0x00, 0xc1, 0x9b, 0x5a, 0x08, 0xc9, 0x93, 0x52, 0xda, 0x1b, 0x41, 0x80, 0xd2, 0x13, 0x49, 0x88,
};
alignas(16) inline constexpr uint8_t from_m_high[16] = {
  0x00, 0x85, 0x3a, 0xbf, 0x39, 0xbc, 0x03, 0x86, 0x97, 0x12, 0xad, 0x28, 0xae, 0x2b, 0x94, 0x11,
};
/* M c in each byte: what the round keys carry besides M rk. */
alignas(16) inline constexpr uint8_t key_constant[16] = {
  0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
};
/* M L(c c c c): L's part from the S-box's constant, added each round. */
alignas(16) inline constexpr uint8_t round_constant[16] = {
  0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75,
};
/* Byte m of M L(A F1(n)) in g1_m, and of M L(A F2(n)) in g2_m. Bytes 1
 * and 2 agree (L's terms in them are the same rotation of the byte), so
 * one table serves both. */
alignas(16) inline constexpr uint8_t g1_0[16] = {
  0x00, 0xca, 0x4c, 0x38, 0x9a, 0x24, 0x74, 0xbe, 0xf2, 0x68, 0x50, 0x1c, 0xee, 0xd6, 0xa2, 0x86,
};
alignas(16) inline constexpr uint8_t g1_12[16] = {
  0x00, 0x14, 0x73, 0xed, 0x30, 0xba, 0x9e, 0x8a, 0xf9, 0xc9, 0x24, 0x57, 0xae, 0x43, 0xdd, 0x67,
};
alignas(16) inline constexpr uint8_t g1_3[16] = {
  0x00, 0xde, 0x3f, 0xd5, 0xaa, 0x9e, 0xea, 0x34, 0x0b, 0xa1, 0x74, 0x4b, 0x40, 0x95, 0x7f, 0xe1,
};
alignas(16) inline constexpr uint8_t g2_0[16] = {
  0x00, 0x8a, 0x46, 0x6d, 0x69, 0xc8, 0x2b, 0xa1, 0xe7, 0x8e, 0xe3, 0xa5, 0x42, 0x2f, 0x04, 0xcc,
};
alignas(16) inline constexpr uint8_t g2_12[16] = {
  0x00, 0x4b, 0x0f, 0x0a, 0x48, 0x06, 0x05, 0x4e, 0x41, 0x09, 0x03, 0x0c, 0x4d, 0x47, 0x42, 0x44,
};
alignas(16) inline constexpr uint8_t g2_3[16] = {
  0x00, 0xc1, 0x49, 0x67, 0x21, 0xce, 0x2e, 0xef, 0xa6, 0x87, 0xe0, 0xa9, 0x0f, 0x68, 0x46, 0x88,
};
/* Permutations of the lanes: each 32-bit word rotated left by 8, 16 and
 * 24 bits; each big-endian word of a block to a word (bytes reversed). */
alignas(16) inline constexpr uint8_t rotate_8[16] = { 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14 };
alignas(16) inline constexpr uint8_t rotate_16[16] = { 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13 };
alignas(16) inline constexpr uint8_t rotate_24[16] = { 1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12 };
alignas(16) inline constexpr uint8_t reverse_words[16] = { 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12 };
alignas(16) inline constexpr uint8_t low_nibbles[16] = {
  0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f,
};

/* The rounds over one block at a time, on the vector operations of V:
 *   V::reg                     a 16-byte vector
 *   V::load(p), V::store(p, r) 16 bytes, any alignment
 *   V::lookup(table, index)    lane n = table[index[n]] for index[n] < 16,
 *                              0 for 0x80..0x8f
 *   V::high_nibbles(r)         each byte shifted right by 4
 *   V::word(r, w)              lane 0..3 = word w (lanes 4w..4w+3) of r
 *   V::words(w0, w1, w2, w3)   the words of each in lanes 0..3 together
 * and ^, & on V::reg. */
template <class V> struct rounds {
  using reg = typename V::reg;

  /* The tables above in registers. */
  struct tables {
    reg inv, aov, g10, g112, g13, g20, g212, g23, constant;
    reg rot8, rot16, rot24, low, reverse;
    reg to_low, to_high, from_low, from_high;
  };

  static tables load_tables()
  {
    return tables{
      V::load(inverse),   V::load(a_over),     V::load(g1_0),        V::load(g1_12),          V::load(g1_3),
      V::load(g2_0),      V::load(g2_12),      V::load(g2_3),        V::load(round_constant), V::load(rotate_8),
      V::load(rotate_16), V::load(rotate_24),  V::load(low_nibbles), V::load(reverse_words),  V::load(to_m_low),
      V::load(to_m_high), V::load(from_m_low), V::load(from_m_high),
    };
  }

  /* Each byte through a map given by its nibbles' tables. */
  VPERM_INLINE reg bytes_through(const tables &t, reg x, reg low_table, reg high_table)
  {
    return V::lookup(low_table, x & t.low) ^ V::lookup(high_table, V::high_nibbles(x));
  }

  /* A block's four big-endian words to M form, and back. */
  VPERM_INLINE reg block_to_m(const tables &t, const uint8_t *p)
  {
    return bytes_through(t, V::lookup(V::load(p), t.reverse), t.to_low, t.to_high);
  }
  VPERM_INLINE void block_from_m(const tables &t, reg x, uint8_t *p)
  {
    V::store(p, V::lookup(bytes_through(t, x, t.from_low, t.from_high), t.reverse));
  }

  /* M T(x) for the word x (in M form, with the round key and its constant
   * added): the S-box on its four bytes, then L. */
  VPERM_INLINE reg round_transform(const tables &t, reg x)
  {
    const reg i = x & t.low, k = V::high_nibbles(x);
    const reg ak = V::lookup(t.aov, k);
    const reg j = i ^ k;
    const reg iak = V::lookup(t.inv, i) ^ ak;
    const reg jak = V::lookup(t.inv, j) ^ ak;
    const reg io = V::lookup(t.inv, iak) ^ j;
    const reg jo = V::lookup(t.inv, jak) ^ i;
    const reg r0 = V::lookup(t.g10, io) ^ V::lookup(t.g20, jo);
    const reg r12 = V::lookup(t.g112, io) ^ V::lookup(t.g212, jo);
    const reg r3 = V::lookup(t.g13, io) ^ V::lookup(t.g23, jo);
    /* Output byte m is the XOR over k of byte m - k of byte k's result. */
    return (r0 ^ V::lookup(r3, t.rot24)) ^ (V::lookup(r12, t.rot8) ^ V::lookup(r12, t.rot16));
  }

  /* The blocks of in (len bytes, a multiple of 16) chained: out block b =
   * E(in block b ^ c), c = chain for the first and out block b - 1 after;
   * chain is left holding the last out block. rk: the 32 round keys in the
   * order of use. */
  static void chained(const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in, uint8_t *out)
  {
    const tables t = load_tables();
    /* The round keys in M form with M c added, one a word; the last is
     * read as a whole vector too, hence the 12 bytes after it. */
    alignas(16) uint8_t keys[128 + 12] = {};
    for (int q = 0; q < 8; q++) {
      alignas(16) uint8_t words[16];
      for (int b = 0; b < 16; b++)
        words[b] = (uint8_t)(rk[4 * q + b / 4] >> (8 * (b % 4)));
      V::store(keys + 16 * q, bytes_through(t, V::load(words), t.to_low, t.to_high) ^ V::load(key_constant));
    }
    /* x3, x2, x1, x0: the words of the chain block, X35 X34 X33 X32 of the
     * block before. */
    const reg c = block_to_m(t, chain);
    reg x3 = V::word(c, 0), x2 = V::word(c, 1), x1 = V::word(c, 2), x0 = V::word(c, 3);
    for (int32_t off = 0; len - off >= 16; off += 16) {
      const reg m = block_to_m(t, in + off);
      const reg p0 = x3, p1 = x2, p2 = x1, p3 = x0;
      x0 = V::word(m, 0) ^ p0;
      x1 = V::word(m, 1) ^ p1;
      x2 = V::word(m, 2) ^ p2;
      x3 = V::word(m, 3) ^ p3;
      for (int i = 0; i < 32; i += 4) {
        x0 = (x0 ^ t.constant) ^ round_transform(t, (x1 ^ x2) ^ V::load(keys + 4 * i) ^ x3);
        x1 = (x1 ^ t.constant) ^ round_transform(t, (x2 ^ x3) ^ V::load(keys + 4 * i + 4) ^ x0);
        x2 = (x2 ^ t.constant) ^ round_transform(t, (x3 ^ x0) ^ V::load(keys + 4 * i + 8) ^ x1);
        x3 = (x3 ^ t.constant) ^ round_transform(t, (x0 ^ x1) ^ V::load(keys + 4 * i + 12) ^ x2);
      }
      /* R: the block is X35 X34 X33 X32. */
      block_from_m(t, V::words(x3, x2, x1, x0), out + off);
    }
    block_from_m(t, V::words(x3, x2, x1, x0), chain);
  }
};

#undef VPERM_INLINE

}  // namespace sm4_vperm

#endif /* CRYPTO_ENGINE_SM4_VPERM_H */
