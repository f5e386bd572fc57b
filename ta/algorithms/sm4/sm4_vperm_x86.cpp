/*
 * sm4_vperm_x86.cpp - the ssse3 form of sm4_serial.h: sm4_vperm.h's rounds
 * on SSE registers, pshufb as the lookup. Compiled for SSSE3 whatever the
 * build's baseline (the target pragmas); sm4_serial.cpp calls it only on a
 * processor that has SSSE3.
 *
 * The rounds are a chain of dependent shuffles on one block (CBC cannot run
 * blocks side by side), using four lanes of sixteen: wider registers do not
 * shorten it, and the same code compiled for AVX2 measured no faster
 * (sm4_serial.h).
 */
#include "sm4_serial.h"

#if defined(__x86_64__)
/* GCC takes the target for the rest of the file; clang ignores that pragma
 * and takes the target as an attribute of every function that follows. */
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC target("ssse3")
#endif
#include <tmmintrin.h>

#include "sm4_vperm.h"

namespace {

struct ssse3_vectors {
  using reg = __m128i;
  static inline reg load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static inline void store(uint8_t *p, reg r) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), r); }
  /* pshufb gives 0 for an index with its top bit set: the point at infinity. */
  static inline reg lookup(reg table, reg index) { return _mm_shuffle_epi8(table, index); }
  /* SSE shifts 16-bit lanes at the least: the bits shifted in from the
   * next byte are masked off. */
  static inline reg high_nibbles(reg r) { return _mm_and_si128(_mm_srli_epi16(r, 4), _mm_set1_epi8(0x0f)); }
  static inline reg word(reg r, int w)
  {
    switch (w) {
    case 0:
      return r;
    case 1:
      return _mm_shuffle_epi32(r, 0x55);
    case 2:
      return _mm_shuffle_epi32(r, 0xaa);
    default:
      return _mm_shuffle_epi32(r, 0xff);
    }
  }
  static inline reg words(reg w0, reg w1, reg w2, reg w3)
  {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(w0, w1), _mm_unpacklo_epi32(w2, w3));
  }
};

}  // namespace

void sm4_serial_chained_ssse3(const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in, uint8_t *out)
{
  sm4_vperm::rounds<ssse3_vectors>::chained(rk, len, chain, in, out);
}
#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
