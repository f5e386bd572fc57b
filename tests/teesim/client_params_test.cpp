// Parameters through libteec, teesimd and the TA runtime to the test TA and
// back: every direction and size, NULL memrefs, untouched parameters,
// short buffers, the memref bound, and refused arguments.

#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using teesim_test::kSingleTa;
using teesim_test::random_bytes;
using teesim_test::session;

class ClientParams : public ::testing::TestWithParam<size_t> {
 protected:
  session s{kSingleTa};
  void SetUp() override { ASSERT_TRUE(s.open()) << std::hex << s.open_result(); }
};

TEST_P(ClientParams, InputReachesTheTaAndOutputComesBack) {
  size_t n = GetParam();
  std::vector<uint8_t> in = random_bytes(n, 1), out(n, 0);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref = {in.data(), n};
  op.params[1].tmpref = {out.data(), n};
  ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
  EXPECT_EQ(op.params[1].tmpref.size, n);
  EXPECT_EQ(out, in);
  EXPECT_EQ(op.params[0].tmpref.size, n);
}

TEST_P(ClientParams, InoutComesBackAsTheTaLeftIt) {
  size_t n = GetParam();
  std::vector<uint8_t> buf = random_bytes(n, 2), expect = buf;
  for (uint8_t &b : expect) b = static_cast<uint8_t>(~b);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_NONE, TEEC_NONE, TEEC_MEMREF_TEMP_INOUT, TEEC_NONE);
  op.params[2].tmpref = {buf.data(), n};
  ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
  EXPECT_EQ(op.params[2].tmpref.size, n);
  EXPECT_EQ(buf, expect);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClientParams, ::testing::Values(0, 1, 4096, 1u << 20));

TEST(ClientValues, EveryValueDirection) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_VALUE_INOUT, TEEC_VALUE_OUTPUT);
  op.params[0].value = {0x11223344, 0x55667788};
  op.params[1].value = {0, 0};
  op.params[2].value = {0x0F0F0F0F, 0};
  op.params[3].value = {1, 2};
  ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
  EXPECT_EQ(op.params[0].value.a, 0x11223344u);
  EXPECT_EQ(op.params[1].value.a, 0x11223344u);
  EXPECT_EQ(op.params[1].value.b, 0x55667788u);
  EXPECT_EQ(op.params[2].value.a, 0xF0F0F0F0u);
  EXPECT_EQ(op.params[2].value.b, 0xFFFFFFFFu);
  EXPECT_EQ(op.params[3].value.a, 0x11223344u);
}

TEST(ClientValues, OpenSessionCarriesParametersBothWays) {
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].value = {5, 6};
  session s(kSingleTa, &op);
  ASSERT_TRUE(s.open());
  EXPECT_EQ(op.params[0].value.a, ~5u);
  EXPECT_EQ(op.params[0].value.b, ~6u);
}

struct null_case {
  uint32_t type;
  void *buffer;
  size_t size;
  uint32_t expect_null;
};

class NullMemref : public ::testing::TestWithParam<null_case> {};

TEST_P(NullMemref, ReachesTheTaExactlyAsSent) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  null_case c = GetParam();
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(c.type, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref = {c.buffer, c.size};
  op.params[1].value = {7, 7};
  ASSERT_EQ(s.invoke(ECHO_CMD_PROBE, &op), TEEC_SUCCESS);
  EXPECT_EQ(op.params[1].value.a, c.expect_null);
  EXPECT_EQ(op.params[1].value.b, c.size);
  EXPECT_EQ(op.params[0].tmpref.buffer, c.buffer);
  EXPECT_EQ(op.params[0].tmpref.size, c.size);
}

uint8_t some_byte;
INSTANTIATE_TEST_SUITE_P(Cases, NullMemref,
                         ::testing::Values(null_case{TEEC_MEMREF_TEMP_INPUT, nullptr, 0, 1},
                                           null_case{TEEC_MEMREF_TEMP_OUTPUT, nullptr, 0, 1},
                                           null_case{TEEC_MEMREF_TEMP_INOUT, nullptr, 0, 1},
                                           null_case{TEEC_MEMREF_TEMP_OUTPUT, nullptr, 64, 1},
                                           null_case{TEEC_MEMREF_TEMP_INPUT, &some_byte, 0, 0},
                                           null_case{TEEC_MEMREF_TEMP_INOUT, &some_byte, 1, 0}));

// As on OP-TEE, outputs carry nothing of the client's in: a VALUE_OUTPUT
// reaches the TA as zero and an OUTPUT memref as zeros of its size, so what
// the TA leaves alone comes back as zeros, whatever the client put there.
TEST(ClientOutputs, WhatTheTaLeavesComesBackAsZeros) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  for (size_t size : {size_t{1}, size_t{32}, size_t{4096}}) {
    std::vector<uint8_t> buf = random_bytes(size, 3);
    buf[0] |= 1;  // never all zeros already
    TEEC_Operation op{};
    // No input precedes these outputs, so the TA leaves them alone.
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value = {0x1234, 0x5678};
    op.params[1].tmpref = {buf.data(), buf.size()};
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
    EXPECT_EQ(op.params[0].value.a, 0u);
    EXPECT_EQ(op.params[0].value.b, 0u);
    EXPECT_EQ(op.params[1].tmpref.size, size);
    EXPECT_EQ(buf, std::vector<uint8_t>(size, 0)) << size << " bytes";
  }
}

TEST(ClientUntouched, AFailedCommandLeavesParametersAsSent) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].value = {3, 4};
  uint32_t origin = 0;
  EXPECT_EQ(s.invoke(0xBAD, &op, &origin), TEEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
  EXPECT_EQ(op.params[0].value.a, 3u);
  EXPECT_EQ(op.params[0].value.b, 4u);
}

// As OP-TEE's libteec: a memref whose answered size fits its buffer gets
// that many of the TA's bytes and keeps the rest; a short-buffer answer (a
// size over the buffer's) brings the size alone, and the buffer keeps every
// byte the client had there. The first invocation of a context goes by the
// socket, the next by its area: both are tried.
struct resize_case {
  uint32_t type;
  size_t buffer;    // the client's buffer, prefilled with a pattern
  uint32_t answer;  // the size the TA answers with
};

class ClientAnsweredSize : public ::testing::TestWithParam<resize_case> {};

TEST_P(ClientAnsweredSize, CopiesOnlyWhatFitsAndNothingForAShortBuffer) {
  resize_case c = GetParam();
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  const bool short_buffer = c.answer > c.buffer;
  const size_t filled = short_buffer ? 0 : c.answer;
  for (const char *path : {"socket", "area"}) {
    std::vector<uint8_t> pattern = random_bytes(c.buffer, 5), buf = pattern;
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, c.type, TEEC_NONE, TEEC_NONE);
    op.params[0].value.a = c.answer;
    op.params[1].tmpref = {buf.data(), buf.size()};
    EXPECT_EQ(s.invoke(ECHO_CMD_RESIZE, &op), short_buffer ? TEEC_ERROR_SHORT_BUFFER : TEEC_SUCCESS) << path;
    EXPECT_EQ(op.params[1].tmpref.size, c.answer) << path;
    std::vector<uint8_t> expect = pattern;
    std::fill(expect.begin(), expect.begin() + filled, ECHO_RESIZE_FILL);
    EXPECT_EQ(buf, expect) << path << ": " << c.buffer << "-byte buffer answered with size " << c.answer;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientAnsweredSize,
    ::testing::Values(resize_case{TEEC_MEMREF_TEMP_OUTPUT, 20, 100}, resize_case{TEEC_MEMREF_TEMP_OUTPUT, 20, 21},
                      resize_case{TEEC_MEMREF_TEMP_OUTPUT, 20, 20}, resize_case{TEEC_MEMREF_TEMP_OUTPUT, 20, 7},
                      resize_case{TEEC_MEMREF_TEMP_OUTPUT, 0, 1}, resize_case{TEEC_MEMREF_TEMP_INOUT, 64, 4096},
                      resize_case{TEEC_MEMREF_TEMP_INOUT, 64, 64}, resize_case{TEEC_MEMREF_TEMP_INOUT, 64, 3}));

// The echo's own short buffer: the TA writes what fits, the client sees none
// of it, only the size needed.
TEST(ClientShortBuffer, ReportsTheSizeNeededAndLeavesTheBuffer) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  std::vector<uint8_t> in = random_bytes(100, 4);
  std::vector<uint8_t> out(20, 0xEE);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref = {in.data(), in.size()};
  op.params[1].tmpref = {out.data(), 10};
  EXPECT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_ERROR_SHORT_BUFFER);
  EXPECT_EQ(op.params[1].tmpref.size, 100u);
  EXPECT_EQ(out, std::vector<uint8_t>(20, 0xEE));
}

TEST(ClientShortBuffer, ANullOutputAsksForTheSize) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  std::vector<uint8_t> in(77, 1);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref = {in.data(), in.size()};
  op.params[1].tmpref = {nullptr, 0};
  EXPECT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_ERROR_SHORT_BUFFER);
  EXPECT_EQ(op.params[1].tmpref.size, 77u);
  EXPECT_EQ(op.params[1].tmpref.buffer, nullptr);
}

TEST(ClientRefusals, MemrefOverTheBoundIsRefusedAndTheSessionGoesOn) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  std::vector<uint8_t> big((1u << 20) + 1);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref = {big.data(), big.size()};
  uint32_t origin = 0;
  EXPECT_EQ(s.invoke(ECHO_CMD_ECHO, &op, &origin), TEEC_ERROR_EXCESS_DATA);
  EXPECT_EQ(origin, TEEC_ORIGIN_API);
  EXPECT_EQ(s.count(), 1u);  // the refused request never reached the TA
}

struct refused_case {
  uint32_t types;
  void *buffer;
  size_t size;
};

class ClientRefusedTypes : public ::testing::TestWithParam<refused_case> {};

TEST_P(ClientRefusedTypes, BadParametersFromTheApi) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  refused_case c = GetParam();
  TEEC_Operation op{};
  op.paramTypes = c.types;
  op.params[0].tmpref = {c.buffer, c.size};
  uint32_t origin = 0;
  EXPECT_EQ(s.invoke(ECHO_CMD_ECHO, &op, &origin), TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(origin, TEEC_ORIGIN_API);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientRefusedTypes,
                         ::testing::Values(refused_case{TEEC_PARAM_TYPES(8, 0, 0, 0), &some_byte, 1},
                                           refused_case{TEEC_PARAM_TYPES(0xB, 0, 0, 0), &some_byte, 1},
                                           refused_case{TEEC_PARAM_TYPES(4, 0, 0, 0), &some_byte, 1},
                                           refused_case{TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, 0, 0, 0), nullptr, 8},
                                           refused_case{TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INOUT, 0, 0, 0), nullptr, 8},
                                           refused_case{0x10000, nullptr, 0}));

TEST(ClientRefusals, NullArgumentsAreBadParameters) {
  TEEC_Context ctx{};
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx), TEEC_SUCCESS);
  TEEC_Session sess{};
  uint32_t origin = 0;
  EXPECT_EQ(TEEC_InitializeContext(nullptr, nullptr), TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(TEEC_OpenSession(nullptr, &sess, &kSingleTa, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
            TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(origin, TEEC_ORIGIN_API);
  EXPECT_EQ(TEEC_OpenSession(&ctx, nullptr, &kSingleTa, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
            TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(TEEC_OpenSession(&ctx, &sess, nullptr, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
            TEEC_ERROR_BAD_PARAMETERS);
  origin = 0;
  EXPECT_EQ(TEEC_InvokeCommand(nullptr, ECHO_CMD_ECHO, nullptr, &origin), TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(origin, TEEC_ORIGIN_API);
  TEEC_CloseSession(nullptr);
  TEEC_FinalizeContext(nullptr);
  TEEC_FinalizeContext(&ctx);
}

TEST(ClientContext, ContextAndSessionFitIn128Bytes) { EXPECT_LE(sizeof(TEEC_Context) + sizeof(TEEC_Session), 128u); }

}  // namespace
