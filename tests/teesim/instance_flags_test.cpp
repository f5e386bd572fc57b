// The three instance flags of a TA, in each of their eight combinations, as
// OP-TEE applies them:
//   - without TA_FLAG_SINGLE_INSTANCE every session gets an instance of its
//     own, ended with it (the other two flags mean nothing then);
//   - a single instance that is not multi-session takes one session at a
//     time: another opening is TEEC_ERROR_BUSY, origin TEE;
//   - a multi-session single instance serves every session in one process,
//     their commands one at a time, refusing none;
//   - a kept-alive single instance outlives its last session: the next
//     session finds it as it was; otherwise the next one is fresh;
//   - a panic kills the instance: every session on it answers
//     TEEC_ERROR_TARGET_DEAD, origin TEE, and the next opening starts a new
//     one at once, whatever the flags.
// The test TA's command counter tells instances apart: it counts the
// commands one instance has served.

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <user_ta_header.h>
}

#include "test_support.h"

namespace {

using teesim_test::session;

struct flag_word {
  uint8_t word;

  TEEC_UUID uuid() const {
    TEEC_UUID u = ECHO_TA_BY_FLAGS_UUID(0);
    u.clockSeqAndNode[7] = word;
    return u;
  }
  bool single() const { return word & TA_FLAG_SINGLE_INSTANCE; }
  bool multi_session() const { return single() && (word & TA_FLAG_MULTI_SESSION); }
  bool kept_alive() const { return single() && (word & TA_FLAG_INSTANCE_KEEP_ALIVE); }
};

std::string name_of(const testing::TestParamInfo<flag_word> &info) {
  std::string name;
  if (info.param.word & TA_FLAG_SINGLE_INSTANCE) name += "Single";
  if (info.param.word & TA_FLAG_MULTI_SESSION) name += "Multi";
  if (info.param.word & TA_FLAG_INSTANCE_KEEP_ALIVE) name += "KeepAlive";
  return name.empty() ? "NoFlags" : name;
}

class InstanceFlags : public testing::TestWithParam<flag_word> {};
class MultiSessionInstance : public testing::TestWithParam<flag_word> {};

// A kept-alive instance may hold counts from an earlier test of this
// program: counts are compared with the first one a test sees.
TEST_P(InstanceFlags, SecondSessionAndTheInstanceAfterTheLastClose) {
  const flag_word f = GetParam();
  uint32_t last;
  {
    session a(f.uuid());
    ASSERT_TRUE(a.open());
    const uint32_t first = a.count();
    if (!f.kept_alive()) {
      EXPECT_EQ(first, 1u);
    }
    session b(f.uuid());
    if (!f.single()) {
      ASSERT_TRUE(b.open());
      EXPECT_EQ(b.count(), 1u);  // an instance of its own
      EXPECT_EQ(a.count(), first + 1);
    } else if (!f.multi_session()) {
      EXPECT_EQ(b.open_result(), TEEC_ERROR_BUSY);
      EXPECT_EQ(b.open_origin(), TEEC_ORIGIN_TEE);
      EXPECT_EQ(a.count(), first + 1);
    } else {
      ASSERT_TRUE(b.open());
      EXPECT_EQ(b.count(), first + 1);  // the same instance
      EXPECT_EQ(a.count(), first + 2);
    }
    last = a.count();
  }
  session next(f.uuid());
  ASSERT_TRUE(next.open());
  EXPECT_EQ(next.count(), f.kept_alive() ? last + 1 : 1u);
}

// Processes that each hold a session and invoke it many times, all at
// once: on a multi-session instance none is refused and every command is
// counted once, by the one instance.
TEST_P(MultiSessionInstance, ConcurrentSessionsAreAllServed) {
  const flag_word f = GetParam();
  ASSERT_TRUE(f.multi_session());
  constexpr int kProcesses = 4, kCommands = 50;
  session watcher(f.uuid());
  ASSERT_TRUE(watcher.open());
  const uint32_t before = watcher.count();
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      session s(f.uuid());
      int ok = s.open();
      for (int c = 0; ok && c < kCommands; ++c) {
        TEEC_Operation op{};
        op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
        ok = s.invoke(ECHO_CMD_COUNT, &op) == TEEC_SUCCESS;
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a session was refused or a command failed";
  }
  EXPECT_EQ(watcher.count(), before + kProcesses * kCommands + 1);
}

TEST_P(InstanceFlags, APanicKillsEverySessionOfTheInstance) {
  const flag_word f = GetParam();
  session a(f.uuid());
  ASSERT_TRUE(a.open());
  a.count();
  session b(f.uuid());
  const bool b_on_same = f.multi_session();
  if (b_on_same || !f.single()) {
    ASSERT_TRUE(b.open());
  }
  uint32_t origin = 0;
  EXPECT_EQ(a.panic(0x77, &origin), TEEC_ERROR_TARGET_DEAD);
  EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
  EXPECT_EQ(a.invoke(ECHO_CMD_COUNT, nullptr, &origin), TEEC_ERROR_TARGET_DEAD);
  if (b_on_same) {
    origin = 0;
    EXPECT_EQ(b.invoke(ECHO_CMD_COUNT, nullptr, &origin), TEEC_ERROR_TARGET_DEAD);
    EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
  } else if (!f.single()) {
    EXPECT_EQ(b.count(), 1u);  // its own instance lives on
  }
  // The dead sessions are still open: the new instance does not wait for
  // them to close.
  session next(f.uuid());
  ASSERT_TRUE(next.open()) << std::hex << next.open_result();
  EXPECT_EQ(next.count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryCombination, InstanceFlags,
                         testing::Values(flag_word{0x00}, flag_word{0x04}, flag_word{0x08}, flag_word{0x0c},
                                         flag_word{0x10}, flag_word{0x14}, flag_word{0x18}, flag_word{0x1c}),
                         name_of);
INSTANTIATE_TEST_SUITE_P(BothLifetimes, MultiSessionInstance, testing::Values(flag_word{0x0c}, flag_word{0x1c}),
                         name_of);

}  // namespace
