/*
 * The frame of crypto_engine: entry points, dispatch, the types-word check
 * of every handler, and the random-bytes command.
 */
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>

#include "crypto_engine_ta.h"
#include "handlers.h"
#include "ta_harness.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class Frame : public TaTest {};

TEST_F(Frame, CreateAndDestroyWriteTheirDebugLines)
{
  TEE_Result res = 1;
  EXPECT_THAT(trace_lines_of([&] { res = TA_CreateEntryPoint(); }),
              ElementsAre("D/TA: TA_CreateEntryPoint:<n> ------> create DTA \"crypto_engine.dta\""));
  EXPECT_EQ(res, TEE_SUCCESS);
  EXPECT_THAT(trace_lines_of([] { TA_DestroyEntryPoint(); }),
              ElementsAre("D/TA: TA_DestroyEntryPoint:<n> <------ destroy DTA \"crypto_engine.dta\""));
}

TEST_F(Frame, OpenSessionAcceptsAnyRequestAndSetsNoContext)
{
  uint8_t buf[8] = {};
  params4 params = no_params();
  params.p[0] = memref(buf, sizeof(buf));
  params.p[3] = value(7, 9);
  const params4 sent = params;
  int marker = 0;
  void *context = &marker;
  std::vector<std::string> lines;
  for (uint32_t types : { 0x0000u, 0x2061u, 0x7777u }) {
    TEE_Result res = 1;
    lines = trace_lines_of([&] { res = TA_OpenSessionEntryPoint(types, params.p, &context); });
    EXPECT_EQ(res, TEE_SUCCESS);
    EXPECT_THAT(lines, IsEmpty());
    EXPECT_EQ(context, &marker);
    EXPECT_TRUE(same_params(params, sent));
  }
  EXPECT_THAT(trace_lines_of([&] { TA_CloseSessionEntryPoint(context); }), IsEmpty());
}

class UnknownCommand : public TaTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(UnknownCommand, IsNotSupportedAndWritesNothing)
{
  const uint32_t id = GetParam();
  uint8_t buf[16] = { 1, 2, 3 };
  params4 params = no_params();
  params.p[0] = memref(buf, sizeof(buf));
  params.p[3] = value(0xA5A5A5A5u, 0x5A5A5A5Au);
  const params4 sent = params;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = invoke(id, 0x2006, params); });
  EXPECT_EQ(res, TEE_ERROR_NOT_SUPPORTED);
  char want_invoke[64], want_refusal[80];
  std::snprintf(want_invoke, sizeof(want_invoke), "D/TA: TA_InvokeCommandEntryPoint:<n> invoking command %u", id);
  std::snprintf(want_refusal, sizeof(want_refusal),
                "E/TA: TA_InvokeCommandEntryPoint:<n> Command ID 0x%x is not supported", id);
  EXPECT_THAT(lines, ElementsAre(want_invoke, want_refusal));
  EXPECT_TRUE(same_params(params, sent));
}

INSTANTIATE_TEST_SUITE_P(IdsBesideTheTable, UnknownCommand, testing::Values(0u, 6u, 10u, 14u, 20u, 23u, 30u, 32u));

TEST_F(Frame, UnknownCommandLinesShowTheIdInHexAndDecimal)
{
  params4 params = no_params();
  const auto lines = trace_lines_of([&] { EXPECT_EQ(invoke(0x1234, 0, params), TEE_ERROR_NOT_SUPPORTED); });
  EXPECT_THAT(lines, ElementsAre("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 4660",
                                 "E/TA: TA_InvokeCommandEntryPoint:<n> Command ID 0x1234 is not supported"));
}

/* One row per command: its types word from the table of commands, and a
 * word that differs from it in exactly one parameter. */
struct types_case {
  uint32_t command;
  const char *handler;
  uint32_t expected;
  uint32_t wrong;
};

class WrongTypesWord : public TaTest, public testing::WithParamInterface<types_case> {};

TEST_P(WrongTypesWord, IsRefusedWithTheExpectedLineAndNothingWritten)
{
  const types_case &c = GetParam();
  /* Sizes that every handler would accept, so only the types word is wrong. */
  uint8_t a[256] = {}, b[256] = {}, d[256] = {};
  params4 params = no_params();
  params.p[0] = memref(a, 96);
  params.p[1] = memref(b, 32);
  params.p[2] = memref(d, 64);
  params.p[3] = value(0xA5A5A5A5u, 0x5A5A5A5Au);
  const params4 sent = params;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = invoke(c.command, c.wrong, params); });
  EXPECT_EQ(res, TEE_ERROR_BAD_PARAMETERS);
  char want_invoke[64], want_refusal[128];
  std::snprintf(want_invoke, sizeof(want_invoke), "D/TA: TA_InvokeCommandEntryPoint:<n> invoking command %u",
                c.command);
  std::snprintf(want_refusal, sizeof(want_refusal), "E/TA: %s:<n> Expected: 0x%x, got: 0x%x", c.handler, c.expected,
                c.wrong);
  EXPECT_THAT(lines, ElementsAre(want_invoke, want_refusal));
  EXPECT_TRUE(same_params(params, sent)) << "P3 and every size must stay as sent";
  const uint8_t zeros[256] = {};
  EXPECT_EQ(std::memcmp(a, zeros, sizeof(a)), 0);
  EXPECT_EQ(std::memcmp(d, zeros, sizeof(d)), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, WrongTypesWord,
                         testing::Values(types_case{ 1, "do_crypto_sm2_gen_key", 0x2006, 0x2007 },
                                         types_case{ 2, "do_crypto_sm2_sign", 0x2655, 0x3655 },
                                         types_case{ 3, "do_crypto_sm2_verify", 0x2555, 0x2565 },
                                         types_case{ 4, "do_crypto_sm2_encrypt", 0x2655, 0x2755 },
                                         types_case{ 5, "do_crypto_sm2_decrypt", 0x2655, 0x2657 },
                                         types_case{ 11, "do_crypto_sm3_init", 0x2006, 0x2056 },
                                         types_case{ 12, "do_crypto_sm3_update", 0x2057, 0x2055 },
                                         types_case{ 13, "do_crypto_sm3_do_final", 0x2065, 0x2075 },
                                         types_case{ 21, "do_crypto_sm4_init", 0x2651, 0x2653 },
                                         types_case{ 22, "do_crypto_sm4_update", 0x3657, 0x2657 },
                                         types_case{ 31, "do_gen_random", 0x2061, 0x2071 }));

class Random : public TaTest {
protected:
  /* Asks for n bytes into a buffer of size bytes, P3 primed with a marker. */
  TEE_Result gen(uint32_t n, bytes &out, params4 &params)
  {
    params = no_params();
    params.p[0] = value(n, 0);
    params.p[1] = memref(out);
    params.p[3] = value(0xA5A5A5A5u, 0x5A5A5A5Au);
    return do_gen_random(0x2061, params.p);
  }
};

TEST_F(Random, ZeroOrMismatchedLengthIsRefusedSilently)
{
  struct {
    uint32_t n;
    size_t size;
  } const cases[] = { { 0, 0 }, { 0, 16 }, { 16, 15 }, { 16, 17 }, { 1, 4096 } };
  for (const auto &c : cases) {
    bytes out(c.size, 0xEE);
    params4 params;
    TEE_Result res = 0;
    const auto lines = trace_lines_of([&] { res = gen(c.n, out, params); });
    EXPECT_EQ(res, TEE_ERROR_BAD_PARAMETERS) << "n=" << c.n << " size=" << c.size;
    EXPECT_THAT(lines, IsEmpty());
    EXPECT_EQ(out, bytes(c.size, 0xEE));
    EXPECT_EQ(params.p[3].value.a, 0xA5A5A5A5u);
    EXPECT_EQ(params.p[1].memref.size, c.size);
  }
}

TEST_F(Random, OneByte)
{
  /* The byte itself may be anything; what shows the generator ran is the
   * status and the size, and over many draws more than one value. */
  std::vector<bool> seen(256);
  int distinct = 0;
  for (int i = 0; i < 64; ++i) {
    bytes out(1);
    params4 params;
    ASSERT_EQ(gen(1, out, params), TEE_SUCCESS);
    EXPECT_EQ(params.p[1].memref.size, 1u);
    EXPECT_EQ(params.p[3].value.a, 0u);
    if (!seen[out[0]]) {
      seen[out[0]] = true;
      ++distinct;
    }
  }
  EXPECT_GT(distinct, 1);
}

TEST_F(Random, FourKibibytesTwiceGiveDifferentBytes)
{
  bytes first(4096, 0), second(4096, 0);
  params4 params;
  ASSERT_EQ(gen(4096, first, params), TEE_SUCCESS);
  EXPECT_EQ(params.p[1].memref.size, 4096u);
  EXPECT_EQ(params.p[3].value.a, 0u);
  ASSERT_EQ(gen(4096, second, params), TEE_SUCCESS);
  EXPECT_NE(first, second);
  EXPECT_NE(first, bytes(4096, 0));
}

TEST_F(Random, MoreThanTheHeapCanServeIsOutOfMemoryAndWritesNothing)
{
  bytes out(ta_data_size + 1, 0xEE);
  params4 params;
  EXPECT_EQ(gen(static_cast<uint32_t>(out.size()), out, params), TEE_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(out, bytes(ta_data_size + 1, 0xEE));
  EXPECT_EQ(params.p[3].value.a, 0xA5A5A5A5u);
}

TEST_F(Random, ThroughTheDispatcher)
{
  bytes out(32, 0);
  params4 params = no_params();
  params.p[0] = value(32, 0);
  params.p[1] = memref(out);
  params.p[3] = value(0xA5A5A5A5u, 0);
  TEE_Result res = 1;
  const auto lines = trace_lines_of([&] { res = invoke(CMD_GEN_RANDOM, 0x2061, params); });
  EXPECT_EQ(res, TEE_SUCCESS);
  EXPECT_THAT(lines, ElementsAre("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 31"));
  EXPECT_EQ(params.p[3].value.a, 0u);
}

}  // namespace
