/*
 * crypto_engine through teesim with raw TEE Client API calls: instance and
 * session policy from the TA's flags, dispatch, the random command, the
 * trace lines in the daemon's log, and the property table of the binary.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tee_client_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crypto_engine_ta.h"

namespace {

const TEEC_UUID crypto_engine_uuid = CRYPTO_TA_UUID_VALUE;

/* The daemon's log, each TA line with its source line number replaced by
 * "<n>" (the number is not part of the behaviour). */
std::vector<std::string> log_lines()
{
  const char *path = std::getenv("TEESIM_LOG");
  EXPECT_NE(path, nullptr) << "TEESIM_LOG is not set: run under teesim-run";
  std::vector<std::string> lines;
  if (!path)
    return lines;
  std::ifstream in(path);
  static const std::regex line_number("^([A-Z]/TA: [A-Za-z_0-9]+):[0-9]+ ");
  for (std::string line; std::getline(in, line);)
    lines.push_back(std::regex_replace(line, line_number, "$1:<n> "));
  return lines;
}

size_t count_of(const std::string &line)
{
  size_t n = 0;
  for (const std::string &l : log_lines())
    n += l == line;
  return n;
}

/* The TA process writes its destroy line as it ends, which may be just after
 * the client's close returned; wait for the line, but not forever. */
bool wait_for_count(const std::string &line, size_t count)
{
  for (int i = 0; i < 500; ++i) {
    if (count_of(line) >= count)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

const std::string create_line = "D/TA: TA_CreateEntryPoint:<n> ------> create DTA \"crypto_engine.dta\"";
const std::string destroy_line = "D/TA: TA_DestroyEntryPoint:<n> <------ destroy DTA \"crypto_engine.dta\"";

class CryptoEngineFrame : public testing::Test {
protected:
  TEEC_Context ctx{};
  TEEC_Session sess{};
  bool open = false;

  void SetUp() override { ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx), TEEC_SUCCESS); }
  void TearDown() override
  {
    if (open)
      TEEC_CloseSession(&sess);
    TEEC_FinalizeContext(&ctx);
  }

  TEEC_Result open_session(TEEC_Session *s, TEEC_Operation *op = nullptr)
  {
    uint32_t origin = 0;
    return TEEC_OpenSession(&ctx, s, &crypto_engine_uuid, TEEC_LOGIN_PUBLIC, nullptr, op, &origin);
  }

  void open_main()
  {
    ASSERT_EQ(open_session(&sess), TEEC_SUCCESS);
    open = true;
  }

  void close_main()
  {
    TEEC_CloseSession(&sess);
    open = false;
  }

  /* Command 31 for n bytes into out (resized to n). */
  TEEC_Result random(uint32_t n, std::vector<uint8_t> &out, uint32_t *status)
  {
    out.assign(n, 0);
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_VALUE_OUTPUT);
    op.params[0].value.a = n;
    op.params[1].tmpref.buffer = out.data();
    op.params[1].tmpref.size = n;
    op.params[3].value.a = 0xA5A5A5A5u;
    uint32_t origin = 0;
    const TEEC_Result res = TEEC_InvokeCommand(&sess, CMD_GEN_RANDOM, &op, &origin);
    EXPECT_EQ(op.params[1].tmpref.size, n);
    *status = op.params[3].value.a;
    return res;
  }
};

TEST_F(CryptoEngineFrame, RandomBytesThroughTheTee)
{
  open_main();
  std::vector<uint8_t> a, b;
  uint32_t status = 1;
  ASSERT_EQ(random(4096, a, &status), TEEC_SUCCESS);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(random(4096, b, &status), TEEC_SUCCESS);
  EXPECT_NE(a, b);
  EXPECT_EQ(random(0, a, &status), TEEC_ERROR_BAD_PARAMETERS);
}

TEST_F(CryptoEngineFrame, UnknownCommandIsNotSupportedAndLogged)
{
  open_main();
  const std::string refusal = "E/TA: TA_InvokeCommandEntryPoint:<n> Command ID 0x14 is not supported";
  const size_t before = count_of(refusal);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_NONE, TEEC_NONE, TEEC_NONE, TEEC_VALUE_OUTPUT);
  op.params[3].value.a = 0xA5A5A5A5u;
  uint32_t origin = 0;
  EXPECT_EQ(TEEC_InvokeCommand(&sess, 20, &op, &origin), TEEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(origin, static_cast<uint32_t>(TEEC_ORIGIN_TRUSTED_APP));
  /* P3 reached the TA as zero, as on OP-TEE, and the TA left it so. */
  EXPECT_EQ(op.params[3].value.a, 0u);
  EXPECT_EQ(count_of(refusal), before + 1);
  EXPECT_GE(count_of("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 20"), 1u);
}

/* The lines the daemon's log gained while f ran. */
template <typename F> std::vector<std::string> new_log_lines(F f)
{
  const size_t before = log_lines().size();
  f();
  const std::vector<std::string> all = log_lines();
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
}

TEST_F(CryptoEngineFrame, WrongTypesWordIsRefusedWithItsLineAndNothingWritten)
{
  open_main();
  std::vector<uint8_t> out(16, 0xEE);
  TEEC_Operation op{};
  /* P1 as MEMREF_INOUT instead of MEMREF_OUTPUT: 0x2071 for 0x2061. */
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INOUT, TEEC_NONE, TEEC_VALUE_OUTPUT);
  ASSERT_EQ(op.paramTypes, 0x2071u);
  op.params[0].value.a = 16;
  op.params[1].tmpref.buffer = out.data();
  op.params[1].tmpref.size = out.size();
  op.params[3].value.a = 0xA5A5A5A5u;
  op.params[3].value.b = 0x5A5A5A5Au;
  uint32_t origin = 0;
  TEEC_Result res = 0;
  const auto lines = new_log_lines([&] { res = TEEC_InvokeCommand(&sess, CMD_GEN_RANDOM, &op, &origin); });
  EXPECT_EQ(res, TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(origin, static_cast<uint32_t>(TEEC_ORIGIN_TRUSTED_APP));
  EXPECT_THAT(lines, testing::ElementsAre("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 31",
                                          "E/TA: do_gen_random:<n> Expected: 0x2061, got: 0x2071"));
  /* The INOUT buffer comes back as sent; P3, a VALUE_OUTPUT, reached the TA
   * as zero (as on OP-TEE) and comes back so. */
  EXPECT_EQ(op.params[3].value.a, 0u);
  EXPECT_EQ(op.params[3].value.b, 0u);
  EXPECT_EQ(op.params[1].tmpref.size, 16u);
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
}

TEST_F(CryptoEngineFrame, RandomLengthZeroOrNotTheBufferSizeIsRefusedWithoutALine)
{
  open_main();
  struct {
    uint32_t n;
    size_t size;
  } const cases[] = { { 0, 16 }, { 16, 15 }, { 16, 17 } };
  for (const auto &c : cases) {
    std::vector<uint8_t> out(c.size, 0xEE);
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_VALUE_OUTPUT);
    op.params[0].value.a = c.n;
    op.params[1].tmpref.buffer = out.data();
    op.params[1].tmpref.size = out.size();
    uint32_t origin = 0;
    TEEC_Result res = 0;
    const auto lines = new_log_lines([&] { res = TEEC_InvokeCommand(&sess, CMD_GEN_RANDOM, &op, &origin); });
    EXPECT_EQ(res, TEEC_ERROR_BAD_PARAMETERS) << "n=" << c.n << " size=" << c.size;
    EXPECT_THAT(lines, testing::ElementsAre("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 31"))
        << "n=" << c.n << " size=" << c.size;
    /* The output reached the TA as zeros (as on OP-TEE) and was not written. */
    EXPECT_EQ(op.params[1].tmpref.size, c.size);
    EXPECT_EQ(out, std::vector<uint8_t>(c.size, 0));
  }
}

/* libteec passes an OUTPUT reference {NULL, n} on to the TA; every handler
 * that writes into one refuses it with its size line, and the TA lives on to
 * answer the next request. */
TEST_F(CryptoEngineFrame, OutputReferenceWithoutABufferIsRefusedAndTheTaLivesOn)
{
  open_main();
  struct {
    uint32_t command;
    uint32_t types;
    uint32_t sizes[3]; /* 0: a value or no parameter */
    int missing;
    const char *line;
    // clang-format off
  } const cases[] = {
      {CMD_SM2_GEN_KEY, 0x2006, {96, 0, 0}, 0, "E/TA: do_crypto_sm2_gen_key:<n> sm2 keypair need size 96 got 96"},
      {CMD_SM2_SIGN, 0x2655, {96, 32, 64}, 2, "E/TA: do_crypto_sm2_sign:<n> sm2 signature need size 64 got 64"},
      {CMD_SM2_ENCRYPT, 0x2655, {64, 32, 128}, 2, "E/TA: do_crypto_sm2_encrypt:<n> memref 2 has no buffer for its 128 bytes"},
      {CMD_SM2_DECRYPT, 0x2655, {96, 128, 32}, 2, "E/TA: do_crypto_sm2_decrypt:<n> memref 2 has no buffer for its 32 bytes"},
      {CMD_SM3_INIT, 0x2006, {128, 0, 0}, 0, "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 128"},
      {CMD_SM3_DO_FINAL, 0x2065, {128, 32, 0}, 1, "E/TA: do_crypto_sm3_do_final:<n> sm3 digest need buffer size 32 got 32"},
      {CMD_SM4_INIT, 0x2651, {0, 32, 256}, 2, "E/TA: do_crypto_sm4_init:<n> sm4 need context with size 256 got 256"},
  };
  // clang-format on
  for (const auto &c : cases) {
    std::vector<uint8_t> buffers[3];
    TEEC_Operation op{};
    op.paramTypes = c.types;
    for (int i = 0; i < 3; ++i) {
      if (c.sizes[i] == 0)
        continue;
      buffers[i].assign(c.sizes[i], 0x5C);
      op.params[i].tmpref.buffer = i == c.missing ? nullptr : buffers[i].data();
      op.params[i].tmpref.size = c.sizes[i];
    }
    op.params[3].value.a = 0xA5A5A5A5u;
    uint32_t origin = 0;
    TEEC_Result res = 0;
    const auto lines = new_log_lines([&] { res = TEEC_InvokeCommand(&sess, c.command, &op, &origin); });
    EXPECT_EQ(res, TEEC_ERROR_BAD_PARAMETERS) << "command " << c.command;
    EXPECT_EQ(origin, static_cast<uint32_t>(TEEC_ORIGIN_TRUSTED_APP)) << "command " << c.command;
    EXPECT_THAT(lines, testing::Contains(c.line));
    /* P3 is a VALUE_OUTPUT: what the client put there comes back as zero. */
    EXPECT_EQ(op.params[3].value.a, 0u) << "command " << c.command;
    std::vector<uint8_t> out;
    uint32_t status = 1;
    EXPECT_EQ(random(16, out, &status), TEEC_SUCCESS) << "after command " << c.command;
  }
}

TEST_F(CryptoEngineFrame, OneSessionAtATimeAndAFreshInstanceEach)
{
  const size_t creates = count_of(create_line);
  const size_t destroys = count_of(destroy_line);

  /* Opening accepts any parameters. */
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = 1;
  op.params[1].value.b = 2;
  ASSERT_EQ(open_session(&sess, &op), TEEC_SUCCESS);
  open = true;
  EXPECT_EQ(count_of(create_line), creates + 1);

  /* Single instance, not multi-session: a second session waits its turn. */
  TEEC_Session second{};
  EXPECT_EQ(open_session(&second), TEEC_ERROR_BUSY);

  close_main();
  EXPECT_TRUE(wait_for_count(destroy_line, destroys + 1));

  /* Not kept alive: the next session starts a new instance. */
  open_main();
  EXPECT_EQ(count_of(create_line), creates + 2);
  close_main();
  EXPECT_TRUE(wait_for_count(destroy_line, destroys + 2));
  EXPECT_EQ(count_of(create_line), creates + 2);
}

TEST(CryptoEngineBinary, PropertyTableInTheKitsOrder)
{
  FILE *out = popen(CRYPTO_ENGINE_TA_BINARY " --properties", "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof(buf), out))
    text.append(buf, n);
  EXPECT_EQ(pclose(out), 0);
  EXPECT_EQ(text, "gpd.ta.singleInstance: true\n"
                  "gpd.ta.multiSession: false\n"
                  "gpd.ta.instanceKeepAlive: false\n"
                  "gpd.ta.dataSize: 32768\n"
                  "gpd.ta.stackSize: 2048\n"
                  "gpd.ta.version: Undefined version\n"
                  "gpd.ta.description: Undefined description\n"
                  "gp.ta.description: Example of TA writing/reading data from its secure storage\n"
                  "gp.ta.version: 16\n");
}

}  // namespace
