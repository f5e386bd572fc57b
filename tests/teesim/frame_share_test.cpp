// Clients that declare frames filling the whole frame budget and send only
// their headers, from one process or from many: a client of another process
// still gets its ordinary calls through at once, since one process holds at
// most its share of the budget and large frames never hold the part kept for
// small ones.

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using std::chrono::steady_clock;
using teesim_test::session;

constexpr uint32_t kMagic = 0x4d495354;
constexpr uint16_t kInvoke = 2;
constexpr size_t kBudget = 64u << 20;
constexpr int kHeldFrames = 16;  // kBudget / kHeldFrames each: the whole budget

struct attack {
  const char *name;
  int processes;
  int connections_each;
  bool large_frame_passes;  // one process's share leaves room for large frames of others
};

// Starts processes that each connect connections_each times and send the
// header of a frame declaring kBudget / kHeldFrames bytes, then hold it.
// Returns once every header is sent.
std::vector<pid_t> start_attack(const attack &a) {
  std::vector<pid_t> pids;
  for (int i = 0; i < a.processes; ++i) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      for (int c = 0; c < a.connections_each; ++c) {
        int fd = teesim_test::connect_to_daemon();
        uint32_t head[3] = {kMagic, teesim_test::kProtocolVersion | (uint32_t{kInvoke} << 16),
                            static_cast<uint32_t>(kBudget / kHeldFrames)};
        if (fd < 0 || send(fd, head, sizeof head, MSG_NOSIGNAL) != sizeof head) _exit(1);
      }
      if (write(ready[1], "y", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    pids.push_back(pid);
  }
  return pids;
}

void end_attack(const std::vector<pid_t> &pids) {
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

// Echo calls of `bytes` bytes completed within `window`.
int calls_within(session &s, size_t bytes, steady_clock::duration window) {
  std::vector<uint8_t> in(bytes, 0x5A), out(bytes);
  const steady_clock::time_point end = steady_clock::now() + window;
  int done = 0;
  while (steady_clock::now() < end) {
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = {in.data(), in.size()};
    op.params[1].tmpref = {out.data(), out.size()};
    TEEC_Result r = s.invoke(ECHO_CMD_ECHO, &op);
    if (steady_clock::now() >= end) break;  // late: it waited out the attack
    EXPECT_EQ(r, TEEC_SUCCESS);
    if (r != TEEC_SUCCESS) break;
    ++done;
  }
  return done;
}

void PrintTo(const attack &a, std::ostream *os) { *os << a.name; }

class FrameShare : public testing::TestWithParam<attack> {};

TEST_P(FrameShare, OrdinaryCallsOfAnotherProcessGoThrough) {
  const attack &a = GetParam();
  session good(teesim_test::kMultiTa);
  ASSERT_TRUE(good.open());
  ASSERT_GT(calls_within(good, 16, std::chrono::milliseconds(50)), 0);  // the area is in use
  std::vector<pid_t> attackers = start_attack(a);
  // The daemon has read the headers and charged what it grants well
  // before this.
  usleep(300 * 1000);

  // A call takes well under a millisecond; a loaded machine is given a
  // hundred times that. Without the shares, none completes until the
  // attack's frames reach their deadline.
  EXPECT_GE(calls_within(good, 2048, std::chrono::seconds(2)), 20) << a.name;
  if (a.large_frame_passes) {
    EXPECT_GE(calls_within(good, 1u << 20, std::chrono::seconds(1)), 2) << a.name;
  }
  end_attack(attackers);
}

INSTANTIATE_TEST_SUITE_P(Attacks, FrameShare,
                         testing::Values(attack{"one process, 16 connections", 1, kHeldFrames, true},
                                         attack{"16 processes, one connection each", kHeldFrames, 1, false}),
                         [](const testing::TestParamInfo<attack> &info) {
                           return info.param.processes == 1 ? std::string("OneProcess") : std::string("ManyProcesses");
                         });

}  // namespace
