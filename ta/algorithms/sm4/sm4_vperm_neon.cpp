/*
 * sm4_vperm_neon.cpp - the neon form of sm4_serial.h: sm4_vperm.h's rounds
 * on Advanced SIMD registers, tbl as the lookup. AArch64 always has
 * Advanced SIMD; a build without it (-mgeneral-regs-only, as for a TA kit
 * without floating point) compiles nothing here and sm4_serial.cpp uses
 * the portable form.
 */
#include "sm4_serial.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

#include "sm4_vperm.h"

namespace {

struct neon_vectors {
  using reg = uint8x16_t;
  static inline reg load(const uint8_t *p) { return vld1q_u8(p); }
  static inline void store(uint8_t *p, reg r) { vst1q_u8(p, r); }
  /* tbl gives 0 for an index of 16 or more: the point at infinity. */
  static inline reg lookup(reg table, reg index) { return vqtbl1q_u8(table, index); }
  static inline reg high_nibbles(reg r) { return vshrq_n_u8(r, 4); }
  static inline reg word(reg r, int w)
  {
    const uint32x4_t v = vreinterpretq_u32_u8(r);
    switch (w) {
    case 0:
      return r;
    case 1:
      return vreinterpretq_u8_u32(vdupq_laneq_u32(v, 1));
    case 2:
      return vreinterpretq_u8_u32(vdupq_laneq_u32(v, 2));
    default:
      return vreinterpretq_u8_u32(vdupq_laneq_u32(v, 3));
    }
  }
  static inline reg words(reg w0, reg w1, reg w2, reg w3)
  {
    const uint32x4_t low = vzip1q_u32(vreinterpretq_u32_u8(w0), vreinterpretq_u32_u8(w1));
    const uint32x4_t high = vzip1q_u32(vreinterpretq_u32_u8(w2), vreinterpretq_u32_u8(w3));
    return vreinterpretq_u8_u64(vzip1q_u64(vreinterpretq_u64_u32(low), vreinterpretq_u64_u32(high)));
  }
};

}  // namespace

void sm4_serial_chained_neon(const uint32_t rk[32], int32_t len, uint8_t chain[16], const uint8_t *in, uint8_t *out)
{
  sm4_vperm::rounds<neon_vectors>::chained(rk, len, chain, in, out);
}
#endif
