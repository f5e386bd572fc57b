// The TEE Internal Core API of teesim, in-process: heap arena, memory
// functions, random bytes, panic, trace lines and properties.

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tee_ta_api.h"
#include <teesim_ta_core.h>

namespace {

// Captures what is written to fd 2 while fn runs.
template <typename Fn>
std::string capture_stderr(Fn fn) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  int saved = dup(2);
  dup2(fds[1], 2);
  close(fds[1]);
  fn();
  dup2(saved, 2);
  close(saved);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return out;
}

class Heap : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override { teesim_heap_init(GetParam()); }
};

TEST_P(Heap, TheWholeDataSizeInOneBlockAndNotOneByteMore) {
  size_t size = GetParam();
  EXPECT_EQ(TEE_Malloc(size + 1, TEE_MALLOC_FILL_ZERO), nullptr);
  void *all = TEE_Malloc(size, TEE_MALLOC_FILL_ZERO);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(TEE_Malloc(1, TEE_MALLOC_FILL_ZERO), nullptr);
  EXPECT_EQ(teesim_heap_live_blocks(), 1u);
  TEE_Free(all);
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
}

TEST_P(Heap, BlocksAreZeroFilledEvenAfterReuse) {
  size_t size = GetParam();
  uint8_t *a = static_cast<uint8_t *>(TEE_Malloc(size, TEE_MALLOC_FILL_ZERO));
  ASSERT_NE(a, nullptr);
  memset(a, 0xA5, size);
  TEE_Free(a);
  for (uint32_t hint : {TEE_MALLOC_FILL_ZERO, TEE_MALLOC_NO_FILL}) {
    uint8_t *b = static_cast<uint8_t *>(TEE_Malloc(size, hint));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(b, b + size), std::vector<uint8_t>(size, 0));
    memset(b, 0x5A, size);
    TEE_Free(b);
  }
}

TEST_P(Heap, ExhaustionGivesNullAndFreeingServesAgain) {
  size_t size = GetParam();
  std::vector<void *> blocks;
  for (void *p; (p = TEE_Malloc(16, TEE_MALLOC_FILL_ZERO));) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    blocks.push_back(p);
  }
  EXPECT_EQ(blocks.size(), size / 16);
  EXPECT_EQ(teesim_heap_live_blocks(), blocks.size());
  TEE_Free(blocks[blocks.size() / 2]);
  EXPECT_EQ(TEE_Malloc(16, TEE_MALLOC_FILL_ZERO), blocks[blocks.size() / 2]);
  EXPECT_EQ(TEE_Malloc(16, TEE_MALLOC_FILL_ZERO), nullptr);
}

INSTANTIATE_TEST_SUITE_P(DataSizes, Heap, ::testing::Values(32768, 16384, 4096));

TEST(HeapDefaults, ThirtyTwoKilobytesWithoutInit) {
  // A fresh arena as a TA without a configured size gets.
  teesim_heap_init(TEESIM_DEFAULT_DATA_SIZE);
  void *p = TEE_Malloc(32768, TEE_MALLOC_FILL_ZERO);
  EXPECT_NE(p, nullptr);
  TEE_Free(p);
  TEE_Free(nullptr);
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
}

TEST(HeapDeath, FreeingAForeignPointerPanics) {
  teesim_heap_init(4096);
  static int not_from_heap;
  EXPECT_EXIT(TEE_Free(&not_from_heap), ::testing::ExitedWithCode(TEESIM_PANIC_EXIT_STATUS),
              "teesim: TA panicked with code 0xffff0006\n");
}

TEST(HeapDeath, FreeingTwicePanics) {
  teesim_heap_init(4096);
  void *p = TEE_Malloc(8, TEE_MALLOC_FILL_ZERO);
  TEE_Free(p);
  EXPECT_EXIT(TEE_Free(p), ::testing::ExitedWithCode(TEESIM_PANIC_EXIT_STATUS), "panicked");
}

TEST(Panic, WritesItsLineAndEndsTheProcess) {
  EXPECT_EXIT(TEE_Panic(0xABCD), ::testing::ExitedWithCode(TEESIM_PANIC_EXIT_STATUS),
              "^teesim: TA panicked with code 0xabcd\n$");
}

TEST(Memory, MoveFillCompare) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TEE_MemMove(buf + 2, buf, 4);  // overlapping
  const uint8_t moved[8] = {1, 2, 1, 2, 3, 4, 7, 8};
  EXPECT_EQ(memcmp(buf, moved, 8), 0);
  TEE_MemFill(buf, 0x1FF, 3);  // the low byte only
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[2], 0xFF);
  EXPECT_EQ(buf[3], 2);
  const uint8_t x[2] = {1, 2}, y[2] = {1, 3};
  EXPECT_LT(TEE_MemCompare(x, y, 2), 0);
  EXPECT_GT(TEE_MemCompare(y, x, 2), 0);
  EXPECT_EQ(TEE_MemCompare(x, y, 1), 0);
}

TEST(Random, FillsTheWholeBufferWithFreshBytes) {
  std::vector<uint8_t> a(4096, 0), b(4096, 0);
  TEE_GenerateRandom(a.data(), a.size());
  TEE_GenerateRandom(b.data(), b.size());
  EXPECT_NE(a, b);
  // Every byte value turns up in 4096 random bytes with near certainty
  // (missing one has probability below 256 * e^-16).
  std::vector<bool> seen(256);
  for (uint8_t v : a) seen[v] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
}

struct trace_case {
  const char *func;
  int level;
  bool level_ok;
  const char *text;
  const char *expect;
};

class Trace : public ::testing::TestWithParam<trace_case> {};

TEST_P(Trace, FormatsOneLine) {
  trace_case c = GetParam();
  std::string out = capture_stderr([&] { trace_printf(c.func, 42, c.level, c.level_ok, "%s", c.text); });
  EXPECT_EQ(out, c.expect);
}

INSTANTIATE_TEST_SUITE_P(Lines, Trace,
                         ::testing::Values(trace_case{"f", TRACE_ERROR, true, "boom 1", "E/TA: f:42 boom 1\n"},
                                           trace_case{"g", TRACE_INFO, true, "hello", "I/TA: g:42 hello\n"},
                                           trace_case{"h", TRACE_DEBUG, true, "ends in newline\n",
                                                      "D/TA: h:42 ends in newline\n"},
                                           trace_case{"k", TRACE_FLOW, true, "", "F/TA: k:42 \n"},
                                           trace_case{nullptr, TRACE_ERROR, true, "raw text", "raw text\n"},
                                           trace_case{nullptr, TRACE_ERROR, true, "raw text\n", "raw text\n"},
                                           trace_case{"f", TRACE_ERROR, false, "hidden", ""}));

int refusal_line;
void refuse_types() {
  // clang-format off
  refusal_line = __LINE__; EMSG("Expected: 0x%x, got: 0x%x", 0x2061u, 0x2071u);
  // clang-format on
}

TEST(Trace, MacrosNameTheFunctionAndLine) {
  std::string out = capture_stderr(refuse_types);
  EXPECT_EQ(out, "E/TA: refuse_types:" + std::to_string(refusal_line) + " Expected: 0x2061, got: 0x2071\n");
}

TEST(Trace, LongLinesAreCutButKeepTheirNewline) {
  std::string text(5000, 'x');
  std::string out = capture_stderr([&] { trace_printf("f", 1, TRACE_ERROR, true, "%s", text.c_str()); });
  ASSERT_FALSE(out.empty());
  EXPECT_LT(out.size(), 1024u);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

class Properties : public ::testing::Test {
 protected:
  static constexpr bool kYes = true;
  static constexpr uint32_t kSize = 32768;
  const user_ta_property table[3] = {
      {"gpd.ta.singleInstance", USER_TA_PROP_TYPE_BOOL, &kYes},
      {"gpd.ta.dataSize", USER_TA_PROP_TYPE_U32, &kSize},
      {"gp.ta.description", USER_TA_PROP_TYPE_STRING, "a description"},
  };
  void SetUp() override {
    teesim_set_ta_properties(table, 3);
    teesim_set_current_client(1234, 1000, "/usr/bin/app");
    teesim_set_storage_dir("/var/lib/teesim");
  }
  void TearDown() override {
    teesim_set_ta_properties(nullptr, 0);
    teesim_set_storage_dir(nullptr);
  }
  static std::string as_string(TEE_PropSetHandle set, const char *name, TEE_Result *r) {
    char buf[64] = {};
    size_t len = sizeof buf;
    *r = TEE_GetPropertyAsString(set, name, buf, &len);
    return buf;
  }
};

TEST_F(Properties, CurrentTaTable) {
  bool b = false;
  uint32_t u = 0;
  EXPECT_EQ(TEE_GetPropertyAsBool(TEE_PROPSET_CURRENT_TA, "gpd.ta.singleInstance", &b), TEE_SUCCESS);
  EXPECT_TRUE(b);
  EXPECT_EQ(TEE_GetPropertyAsU32(TEE_PROPSET_CURRENT_TA, "gpd.ta.dataSize", &u), TEE_SUCCESS);
  EXPECT_EQ(u, 32768u);
  TEE_Result r;
  EXPECT_EQ(as_string(TEE_PROPSET_CURRENT_TA, "gp.ta.description", &r), "a description");
  EXPECT_EQ(r, TEE_SUCCESS);
  EXPECT_EQ(as_string(TEE_PROPSET_CURRENT_TA, "gpd.ta.dataSize", &r), "32768");
  EXPECT_EQ(as_string(TEE_PROPSET_CURRENT_TA, "gpd.ta.singleInstance", &r), "true");
  EXPECT_EQ(TEE_GetPropertyAsU32(TEE_PROPSET_CURRENT_TA, "gp.ta.description", &u), TEE_ERROR_BAD_FORMAT);
  EXPECT_EQ(TEE_GetPropertyAsBool(TEE_PROPSET_CURRENT_TA, "gpd.ta.dataSize", &b), TEE_ERROR_BAD_FORMAT);
  EXPECT_EQ(TEE_GetPropertyAsU32(TEE_PROPSET_CURRENT_TA, "no.such", &u), TEE_ERROR_ITEM_NOT_FOUND);
}

TEST_F(Properties, ClientAndImplementation) {
  uint32_t u = 0;
  EXPECT_EQ(TEE_GetPropertyAsU32(TEE_PROPSET_CURRENT_CLIENT, "teesim.client.pid", &u), TEE_SUCCESS);
  EXPECT_EQ(u, 1234u);
  EXPECT_EQ(TEE_GetPropertyAsU32(TEE_PROPSET_CURRENT_CLIENT, "teesim.client.uid", &u), TEE_SUCCESS);
  EXPECT_EQ(u, 1000u);
  TEE_Result r;
  EXPECT_EQ(as_string(TEE_PROPSET_CURRENT_CLIENT, "teesim.client.path", &r), "/usr/bin/app");
  EXPECT_EQ(as_string(TEE_PROPSET_TEE_IMPLEMENTATION, "teesim.storage.dir", &r), "/var/lib/teesim");
  EXPECT_EQ(r, TEE_SUCCESS);
  teesim_set_storage_dir(nullptr);
  as_string(TEE_PROPSET_TEE_IMPLEMENTATION, "teesim.storage.dir", &r);
  EXPECT_EQ(r, TEE_ERROR_ITEM_NOT_FOUND);
}

TEST_F(Properties, ClientIdentityAsIdentityAndAsText) {
  const TEE_Identity set = {TEE_LOGIN_USER,
                            {0x01234567, 0x89ab, 0x5def, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}}};
  teesim_set_client_identity(&set);
  TEE_Identity got{};
  ASSERT_EQ(TEE_GetPropertyAsIdentity(TEE_PROPSET_CURRENT_CLIENT, "gpd.client.identity", &got), TEE_SUCCESS);
  EXPECT_EQ(got.login, TEE_LOGIN_USER);
  EXPECT_EQ(memcmp(&got.uuid, &set.uuid, sizeof got.uuid), 0);
  TEE_Result r;
  EXPECT_EQ(as_string(TEE_PROPSET_CURRENT_CLIENT, "gpd.client.identity", &r), "1:01234567-89ab-5def-8011-223344556677");
  EXPECT_EQ(r, TEE_SUCCESS);
  // Unset, it is the public login's: login 0 and the nil UUID.
  teesim_set_client_identity(nullptr);
  ASSERT_EQ(TEE_GetPropertyAsIdentity(TEE_PROPSET_CURRENT_CLIENT, "gpd.client.identity", &got), TEE_SUCCESS);
  EXPECT_EQ(got.login, TEE_LOGIN_PUBLIC);
  EXPECT_EQ(as_string(TEE_PROPSET_CURRENT_CLIENT, "gpd.client.identity", &r), "0:00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(TEE_GetPropertyAsIdentity(TEE_PROPSET_CURRENT_CLIENT, "teesim.client.pid", &got), TEE_ERROR_BAD_FORMAT);
  EXPECT_EQ(TEE_GetPropertyAsIdentity(TEE_PROPSET_CURRENT_CLIENT, "no.such", &got), TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(TEE_GetPropertyAsIdentity(TEE_PROPSET_CURRENT_CLIENT, "gpd.client.identity", nullptr),
            TEE_ERROR_BAD_PARAMETERS);
}

TEST_F(Properties, ShortBufferGivesTheLengthNeeded) {
  char buf[4] = {};
  size_t len = sizeof buf;
  EXPECT_EQ(TEE_GetPropertyAsString(TEE_PROPSET_CURRENT_CLIENT, "teesim.client.path", buf, &len),
            TEE_ERROR_SHORT_BUFFER);
  EXPECT_EQ(len, strlen("/usr/bin/app") + 1);
  len = 0;
  EXPECT_EQ(TEE_GetPropertyAsString(TEE_PROPSET_CURRENT_CLIENT, "teesim.client.path", nullptr, &len),
            TEE_ERROR_SHORT_BUFFER);
  EXPECT_EQ(len, 13u);
}

}  // namespace
