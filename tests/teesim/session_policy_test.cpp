// OP-TEE's session policy as teesimd applies it, and what a TA process
// offers: instance lifetime, refusals, dead TAs and clients, trace and
// leak lines, client properties.

#include <limits.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using teesim_test::count_matching;
using teesim_test::kFailingTa;
using teesim_test::kMultiTa;
using teesim_test::kSingleTa;
using teesim_test::session;

const char kCreateLine[] = R"(I/TA: TA_CreateEntryPoint:\d+ echo TA created)";
const char kDestroyLine[] = R"(I/TA: TA_DestroyEntryPoint:\d+ echo TA destroyed)";

// Runs fn in a child process and returns the 32-bit word it writes back.
template <typename Fn>
uint32_t in_child(Fn fn) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    uint32_t word = fn();
    ssize_t w = write(pipe_fds[1], &word, sizeof word);
    _exit(w == sizeof word ? 0 : 1);
  }
  close(pipe_fds[1]);
  uint32_t word = 0;
  EXPECT_EQ(read(pipe_fds[0], &word, sizeof word), static_cast<ssize_t>(sizeof word));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return word;
}

double now_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

TEST(SessionPolicy, UnknownUuidIsItemNotFoundFromTheTee) {
  const TEEC_UUID unknown = {0x01234567, 0x89ab, 0xcdef, {1, 2, 3, 4, 5, 6, 7, 8}};
  session s(unknown);
  EXPECT_EQ(s.open_result(), TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(s.open_origin(), TEEC_ORIGIN_TEE);
}

TEST(SessionPolicy, SecondSessionFromAnotherProcessIsBusy) {
  session first(kSingleTa);
  ASSERT_TRUE(first.open());
  uint32_t result = in_child([] {
    session second(kSingleTa);
    return second.open_result() == TEEC_ERROR_BUSY && second.open_origin() == TEEC_ORIGIN_TEE ? TEEC_ERROR_BUSY
                                                                                              : second.open_result();
  });
  EXPECT_EQ(result, TEEC_ERROR_BUSY);
  session third(kSingleTa);  // from this process too
  EXPECT_EQ(third.open_result(), TEEC_ERROR_BUSY);
  EXPECT_EQ(third.open_origin(), TEEC_ORIGIN_TEE);
}

TEST(SessionPolicy, ClosingTheLastSessionDestroysTheInstance) {
  size_t created = count_matching(kCreateLine);
  size_t destroyed = count_matching(kDestroyLine);
  {
    session s(kSingleTa);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.count(), 1u);
    EXPECT_EQ(s.count(), 2u);
  }
  EXPECT_EQ(count_matching(kDestroyLine), destroyed + 1);
  session again(kSingleTa);
  ASSERT_TRUE(again.open());
  EXPECT_EQ(again.count(), 1u);  // a fresh instance
  EXPECT_EQ(count_matching(kCreateLine), created + 2);
}

TEST(SessionPolicy, MultiSessionTaSharesOneInstance) {
  session a(kMultiTa), b(kMultiTa);
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(b.open());
  EXPECT_EQ(a.count(), 1u);
  EXPECT_EQ(b.count(), 2u);
  a.close();
  EXPECT_EQ(b.count(), 3u);  // still the same instance
  b.close();
  session c(kMultiTa);
  ASSERT_TRUE(c.open());
  EXPECT_EQ(c.count(), 1u);  // not kept alive: the last close ended it
}

TEST(SessionPolicy, FailingCreateFailsTheOpening) {
  session s(kFailingTa);
  EXPECT_EQ(s.open_result(), TEEC_ERROR_ACCESS_DENIED);
  EXPECT_EQ(s.open_origin(), TEEC_ORIGIN_TRUSTED_APP);
}

TEST(SessionPolicy, PanicKillsTheSessionAndTheNextOneIsFresh) {
  {
    session s(kSingleTa);
    ASSERT_TRUE(s.open());
    s.count();
    uint32_t origin = 0;
    EXPECT_EQ(s.panic(0x1234, &origin), TEEC_ERROR_TARGET_DEAD);
    EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
    EXPECT_EQ(s.invoke(ECHO_CMD_COUNT, nullptr, &origin), TEEC_ERROR_TARGET_DEAD);
    EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
  }
  EXPECT_EQ(count_matching("teesim: TA panicked with code 0x1234"), 1u);
  // The line the command wrote before it panicked is in the log, before the panic's.
  std::vector<std::string> lines = teesim_test::log_lines();
  auto panicked = std::find(lines.begin(), lines.end(), "teesim: TA panicked with code 0x1234");
  ASSERT_NE(panicked, lines.begin());
  EXPECT_TRUE(
      std::regex_match(*(panicked - 1), std::regex(R"(I/TA: TA_InvokeCommandEntryPoint:\d+ panicking with 0x1234)")))
      << *(panicked - 1);
  session next(kSingleTa);
  ASSERT_TRUE(next.open());
  EXPECT_EQ(next.count(), 1u);
}

TEST(SessionPolicy, KilledClientFreesTheTaWithinASecond) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    session s(kSingleTa);
    char c = s.open() ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  {
    session blocked(kSingleTa);
    EXPECT_EQ(blocked.open_result(), TEEC_ERROR_BUSY);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  double deadline = now_s() + 1.0;
  TEEC_Result last = TEEC_ERROR_BUSY;
  while (now_s() < deadline) {
    session s(kSingleTa);
    last = s.open_result();
    if (last != TEEC_ERROR_BUSY) break;
  }
  EXPECT_EQ(last, TEEC_SUCCESS);
  close(ready[0]);
  close(ready[1]);
}

// The storage TA: one instance, multi-session, kept alive, shared by every
// client.
const TEEC_UUID kStorageTa = {0xd695037c, 0xac3d, 0x4b47, {0xae, 0xeb, 0x20, 0xca, 0x76, 0x6a, 0x22, 0x27}};

// What a process that opens every storage session it can was given.
struct greedy_outcome {
  uint32_t opened;
  uint32_t refusal;  // the result of the first opening refused
  uint32_t origin;
};

// One process opens storage sessions on two contexts in turn until one is
// refused: it holds its share of the instance, counted over all its
// connections, and is told so at once; another process still gets a session.
TEST(SessionPolicy, OneProcessHoldsAQuarterOfASharedInstance) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    static TEEC_Context ctx[2];
    static TEEC_Session sessions[300];
    greedy_outcome out{0, TEEC_SUCCESS, 0};
    if (TEEC_InitializeContext(nullptr, &ctx[0]) != TEEC_SUCCESS ||
        TEEC_InitializeContext(nullptr, &ctx[1]) != TEEC_SUCCESS)
      _exit(1);
    while (out.opened < 300) {
      TEEC_Result r = TEEC_OpenSession(&ctx[out.opened % 2], &sessions[out.opened], &kStorageTa, TEEC_LOGIN_PUBLIC,
                                       nullptr, nullptr, &out.origin);
      if (r != TEEC_SUCCESS) {
        out.refusal = r;
        break;
      }
      ++out.opened;
    }
    if (write(report[1], &out, sizeof out) != sizeof out) _exit(1);
    pause();  // holding them until killed
    _exit(0);
  }
  close(report[1]);
  greedy_outcome got{};
  ASSERT_EQ(read(report[0], &got, sizeof got), static_cast<ssize_t>(sizeof got));
  close(report[0]);
  EXPECT_EQ(got.opened, 64u);
  EXPECT_EQ(got.refusal, TEEC_ERROR_BUSY);
  EXPECT_EQ(got.origin, TEEC_ORIGIN_TEE);
  {
    session other(kStorageTa);
    EXPECT_EQ(other.open_result(), TEEC_SUCCESS);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // Its sessions closed with its connections: the same count is free again.
  int again = in_child([] {
    TEEC_Context ctx;
    static TEEC_Session sessions[64];
    if (TEEC_InitializeContext(nullptr, &ctx) != TEEC_SUCCESS) return 0u;
    uint32_t n = 0;
    while (n < 64 && TEEC_OpenSession(&ctx, &sessions[n], &kStorageTa, TEEC_LOGIN_PUBLIC, nullptr, nullptr, nullptr) ==
                         TEEC_SUCCESS)
      ++n;
    TEEC_FinalizeContext(&ctx);
    return n;
  });
  EXPECT_EQ(again, 64);
}

// A TA that dies of a signal inside a command still leaves the lines it
// wrote in that command.
TEST(TaRuntime, ACrashLeavesTheLinesOfItsCommand) {
  const size_t before = count_matching(R"(I/TA: TA_InvokeCommandEntryPoint:\d+ crashing)");
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  uint32_t origin = 0;
  EXPECT_EQ(s.invoke(ECHO_CMD_CRASH, nullptr, &origin), TEEC_ERROR_TARGET_DEAD);
  EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
  EXPECT_EQ(count_matching(R"(I/TA: TA_InvokeCommandEntryPoint:\d+ crashing)"), before + 1);
}

TEST(TaRuntime, TraceLinesAtEveryLevel) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  ASSERT_EQ(s.invoke(ECHO_CMD_TRACE, nullptr), TEEC_SUCCESS);
  std::vector<std::string> lines = teesim_test::log_lines();
  ASSERT_GE(lines.size(), 5u);
  std::vector<std::string> last(lines.end() - 5, lines.end());
  const char *patterns[] = {
      R"(E/TA: TA_InvokeCommandEntryPoint:\d+ error line 1)", R"(I/TA: TA_InvokeCommandEntryPoint:\d+ info line 2)",
      R"(D/TA: TA_InvokeCommandEntryPoint:\d+ debug line 3)",  // its own newline, not a second
      R"(F/TA: TA_InvokeCommandEntryPoint:\d+ flow line 4)",  "raw line 5",
  };
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::regex_match(last[i], std::regex(patterns[i]))) << last[i];
}

TEST(TaRuntime, LeakedBlockIsReported) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = 100;
  size_t before = count_matching("teesim: 1 heap block\\(s\\) outlive command 0x6");
  ASSERT_EQ(s.invoke(ECHO_CMD_LEAK, &op), TEEC_SUCCESS);
  EXPECT_EQ(count_matching("teesim: 1 heap block\\(s\\) outlive command 0x6"), before + 1);
  // A command that frees what it takes reports nothing.
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  ASSERT_EQ(s.invoke(ECHO_CMD_HEAP, &op), TEEC_SUCCESS);
  EXPECT_EQ(count_matching("teesim: .* outlive command 0x3"), 0u);
}

TEST(TaRuntime, HeapIsTheDataSize) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  struct {
    uint32_t bytes;
    uint32_t served;
  } cases[] = {{1, 1}, {ECHO_TA_DATA_SIZE, 1}, {ECHO_TA_DATA_SIZE + 1, 0}, {ECHO_TA_DATA_SIZE, 1}};
  for (auto c : cases) {
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value.a = c.bytes;
    ASSERT_EQ(s.invoke(ECHO_CMD_HEAP, &op), TEEC_SUCCESS);
    EXPECT_EQ(op.params[1].value.a, c.served) << c.bytes;
    EXPECT_EQ(op.params[1].value.b, c.served) << "zero-filled, " << c.bytes;  // dirtied by the run before
  }
}

TEST(TaRuntime, ClientPropertiesAreThePeer) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  char path[4096] = {}, storage[4096] = {};
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE);
  op.params[1].tmpref = {path, sizeof path};
  op.params[2].tmpref = {storage, sizeof storage};
  ASSERT_EQ(s.invoke(ECHO_CMD_CLIENT, &op), TEEC_SUCCESS);
  EXPECT_EQ(op.params[0].value.a, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(op.params[0].value.b, static_cast<uint32_t>(getuid()));
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_STREQ(path, self);
  EXPECT_EQ(op.params[1].tmpref.size, strlen(self) + 1);
  struct stat st;
  ASSERT_EQ(stat(storage, &st), 0) << storage;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
