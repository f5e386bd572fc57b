/*
 * Memory references with a size but no buffer, as a hostile client can send
 * them: every handler refuses them with TEE_ERROR_BAD_PARAMETERS before any
 * use, with the line it gives for a bad size of that parameter (or, for a
 * reference of variable size, the line that names the reference), and
 * leaves every parameter as sent.
 */
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "crypto_engine_ta.h"
#include "handlers.h"
#include "ta_harness.h"

namespace {

constexpr uint32_t none = UINT32_MAX; /* the parameter is a value or absent */

/* One request every handler accepts the sizes of, with one memory reference
 * made bufferless. */
struct bufferless_case {
  uint32_t command;
  uint32_t types;
  uint32_t sizes[TEE_NUM_PARAMS];
  uint32_t value0;  /* P0.a where P0 is a value */
  uint32_t missing; /* the parameter sent as {NULL, size} */
  const char *line; /* the refusal line, "" for a silent refusal */
};

class BufferlessMemref : public TaTest, public testing::WithParamInterface<bufferless_case> {};

TEST_P(BufferlessMemref, IsRefusedBeforeAnyUseAndNothingWritten)
{
  const bufferless_case &c = GetParam();
  uint8_t buffers[TEE_NUM_PARAMS][512];
  std::memset(buffers, 0x5C, sizeof(buffers));
  params4 params = no_params();
  for (uint32_t i = 0; i < TEE_NUM_PARAMS; ++i) {
    if (c.sizes[i] != none)
      params.p[i] = memref(i == c.missing ? nullptr : buffers[i], c.sizes[i]);
  }
  if (c.sizes[0] == none)
    params.p[0] = value(c.value0, 1);
  params.p[3] = value(0xA5A5A5A5u, 0x5A5A5A5Au);
  const params4 sent = params;

  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = invoke(c.command, c.types, params); });
  EXPECT_EQ(res, TEE_ERROR_BAD_PARAMETERS);
  ASSERT_FALSE(lines.empty());
  if (*c.line == '\0')
    EXPECT_THAT(lines, testing::Each(testing::StartsWith("D/TA: "))) << "a silent refusal writes no error line";
  else
    EXPECT_EQ(lines.back(), c.line);
  EXPECT_TRUE(same_params(params, sent)) << "P3 and every size must stay as sent";
  uint8_t untouched[512];
  std::memset(untouched, 0x5C, sizeof(untouched));
  for (uint32_t i = 0; i < TEE_NUM_PARAMS; ++i)
    EXPECT_EQ(std::memcmp(buffers[i], untouched, sizeof(untouched)), 0) << "P" << i << " was written";
}

constexpr uint32_t gen_key = 0x2006, in_in_out = 0x2655, verify = 0x2555, sm3_update = 0x2057, sm3_final = 0x2065,
                   sm4_init = 0x2651, sm4_update = 0x3657, random_types = 0x2061;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EveryMemref, BufferlessMemref,
    testing::Values(
        bufferless_case{CMD_SM2_GEN_KEY, gen_key, {96, none, none, none}, 0, 0,
                        "E/TA: do_crypto_sm2_gen_key:<n> sm2 keypair need size 96 got 96"},
        bufferless_case{CMD_SM2_SIGN, in_in_out, {96, 32, 64, none}, 0, 0,
                        "E/TA: do_crypto_sm2_sign:<n> sm2 keypair need size 96 got 96"},
        bufferless_case{CMD_SM2_SIGN, in_in_out, {96, 32, 64, none}, 0, 1,
                        "E/TA: do_crypto_sm2_sign:<n> memref 1 has no buffer for its 32 bytes"},
        bufferless_case{CMD_SM2_SIGN, in_in_out, {96, 32, 64, none}, 0, 2,
                        "E/TA: do_crypto_sm2_sign:<n> sm2 signature need size 64 got 64"},
        bufferless_case{CMD_SM2_VERIFY, verify, {64, 32, 64, none}, 0, 0,
                        "E/TA: do_crypto_sm2_verify:<n> sm2 pubkey need size 64 got 64"},
        bufferless_case{CMD_SM2_VERIFY, verify, {64, 32, 64, none}, 0, 1,
                        "E/TA: do_crypto_sm2_verify:<n> memref 1 has no buffer for its 32 bytes"},
        bufferless_case{CMD_SM2_VERIFY, verify, {64, 32, 64, none}, 0, 2,
                        "E/TA: do_crypto_sm2_verify:<n> sm2 signature need size 64 got 64"},
        bufferless_case{CMD_SM2_ENCRYPT, in_in_out, {64, 32, 128, none}, 0, 0,
                        "E/TA: do_crypto_sm2_encrypt:<n> sm2 pubkey need size 64 got 64"},
        bufferless_case{CMD_SM2_ENCRYPT, in_in_out, {64, 32, 128, none}, 0, 1,
                        "E/TA: do_crypto_sm2_encrypt:<n> memref 1 has no buffer for its 32 bytes"},
        bufferless_case{CMD_SM2_ENCRYPT, in_in_out, {64, 32, 128, none}, 0, 2,
                        "E/TA: do_crypto_sm2_encrypt:<n> memref 2 has no buffer for its 128 bytes"},
        bufferless_case{CMD_SM2_DECRYPT, in_in_out, {96, 128, 32, none}, 0, 0,
                        "E/TA: do_crypto_sm2_decrypt:<n> sm2 keypair need size 96 got 96"},
        bufferless_case{CMD_SM2_DECRYPT, in_in_out, {96, 128, 32, none}, 0, 1,
                        "E/TA: do_crypto_sm2_decrypt:<n> memref 1 has no buffer for its 128 bytes"},
        bufferless_case{CMD_SM2_DECRYPT, in_in_out, {96, 128, 32, none}, 0, 2,
                        "E/TA: do_crypto_sm2_decrypt:<n> memref 2 has no buffer for its 32 bytes"},
        bufferless_case{CMD_SM3_INIT, gen_key, {128, none, none, none}, 0, 0,
                        "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 128"},
        bufferless_case{CMD_SM3_UPDATE, sm3_update, {128, 32, none, none}, 0, 0,
                        "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 128"},
        bufferless_case{CMD_SM3_UPDATE, sm3_update, {128, 32, none, none}, 0, 1,
                        "E/TA: do_crypto_sm3_update:<n> memref 1 has no buffer for its 32 bytes"},
        bufferless_case{CMD_SM3_DO_FINAL, sm3_final, {128, 32, none, none}, 0, 0,
                        "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 128"},
        bufferless_case{CMD_SM3_DO_FINAL, sm3_final, {128, 32, none, none}, 0, 1,
                        "E/TA: do_crypto_sm3_do_final:<n> sm3 digest need buffer size 32 got 32"},
        bufferless_case{CMD_SM4_INIT, sm4_init, {none, 32, 256, none}, SM4_OPERATION_ENCRYPT, 1,
                        "E/TA: do_crypto_sm4_init:<n> sm4 cbc need key with iv in size 32 got 32"},
        bufferless_case{CMD_SM4_INIT, sm4_init, {none, 32, 256, none}, SM4_OPERATION_ENCRYPT, 2,
                        "E/TA: do_crypto_sm4_init:<n> sm4 need context with size 256 got 256"},
        bufferless_case{CMD_SM4_UPDATE, sm4_update, {256, 16, 16, none}, 0, 0,
                        "E/TA: do_crypto_sm4_update:<n> sm4 need context with size 256 got 256"},
        bufferless_case{CMD_SM4_UPDATE, sm4_update, {256, 16, 16, none}, 0, 1,
                        "E/TA: do_crypto_sm4_update:<n> memref 1 has no buffer for its 16 bytes"},
        bufferless_case{CMD_SM4_UPDATE, sm4_update, {256, 16, 16, none}, 0, 2,
                        "E/TA: do_crypto_sm4_update:<n> memref 2 has no buffer for its 16 bytes"},
        bufferless_case{CMD_GEN_RANDOM, random_types, {none, 16, none, none}, 16, 1, ""}));
// clang-format on

class EmptyMemref : public TaTest {};

/* No buffer and no size is an empty reference, not a missing one: an empty
 * SM3 piece is still an answer. */
TEST_F(EmptyMemref, WithoutABufferIsStillAccepted)
{
  uint8_t blob[SM3_CONTEXT_BLOB_SIZE] = {};
  params4 params = no_params();
  params.p[0] = memref(blob, sizeof(blob));
  ASSERT_EQ(invoke(CMD_SM3_INIT, 0x2006, params), TEE_SUCCESS);
  params = no_params();
  params.p[0] = memref(blob, sizeof(blob));
  params.p[1] = memref(nullptr, 0);
  EXPECT_EQ(invoke(CMD_SM3_UPDATE, 0x2057, params), TEE_SUCCESS);
}

}  // namespace
