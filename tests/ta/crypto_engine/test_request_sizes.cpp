/*
 * Memory-reference sizes beyond 32 bits. TEE_Param sizes are size_t (64 bits
 * on AArch64), while the layers below the handlers take 32-bit lengths: an
 * input larger than 2^32 - 1 bytes is refused before any byte of it is read,
 * never cut to its low 32 bits. The buffers here are small, so a handler that
 * read or cut such a size would read past them or run on the wrong length.
 */
#include "crypto_engine_ta.h"
#include "ta_harness.h"

namespace {

struct oversized_case {
  const char *name;
  uint32_t command;
  uint32_t types;
  size_t p0_size;   /* the fixed-size first buffer the command expects */
  uint32_t p2_size; /* P2 as the command accepts it (unused by SM3 update) */
};

/* P1 is the variable-length input in every one of these commands. */
const oversized_case cases[] = {
  { "sign", CMD_SM2_SIGN, 0x2655, 96, 64 },         { "verify", CMD_SM2_VERIFY, 0x2555, 64, 64 },
  { "encrypt", CMD_SM2_ENCRYPT, 0x2655, 64, 256 },  { "decrypt", CMD_SM2_DECRYPT, 0x2655, 96, 256 },
  { "sm3 update", CMD_SM3_UPDATE, 0x2057, 128, 0 }, { "sm4 update", CMD_SM4_UPDATE, 0x3657, 256, 256 },
};

class OversizedInput : public TaTest {};

TEST_F(OversizedInput, IsRefusedUnreadAndLeavesEveryParameterAsSent)
{
  for (const oversized_case &c : cases) {
    for (size_t size : { size_t{ 1 } << 32, (size_t{ 1 } << 32) + 5, SIZE_MAX }) {
      bytes first = random_bytes(c.p0_size);
      bytes input = random_bytes(16);
      bytes output(256, 0xEE);
      params4 p = no_params();
      p.p[0] = memref(first);
      p.p[1] = memref(input);
      p.p[1].memref.size = size;
      p.p[2] = memref(output.data(), c.p2_size);
      p.p[3] = value(0x1234, 0x5678);
      const params4 sent = p;
      const bytes first_sent = first, output_sent = output;

      EXPECT_EQ(invoke(c.command, c.types, p), TEE_ERROR_BAD_PARAMETERS) << c.name << " " << size;
      EXPECT_TRUE(same_params(p, sent)) << c.name << " " << size;
      EXPECT_EQ(first, first_sent) << c.name;
      EXPECT_EQ(output, output_sent) << c.name;
    }
  }
}

}  // namespace
