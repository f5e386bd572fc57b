// The TA processes teesimd keeps ready for the next sessions: one becomes
// the next session's instance, none is an instance before (no
// TA_CreateEntryPoint, no refusal caused by it), and sessions in their
// thousands leave no process, zombie or descriptor behind in the daemon.

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace teesim_test;

const char kCreateLine[] = R"(I/TA: TA_CreateEntryPoint:\d+ echo TA created)";

// The processes the daemon keeps ready for each TA it has served
// (docs/teesim.md).
constexpr size_t kReadyPerTa = 3;

// The daemon's children running the TA's binary, zombies aside.
std::vector<long> live_processes_of(const TEEC_UUID &ta) {
  std::vector<long> out;
  for (long pid : children_of(daemon_pid()))
    if (executable_name(pid) == ta_binary_name(ta)) out.push_back(pid);
  return out;
}

// True when pid sleeps in a read of its connection to the daemon (fd 3):
// it has started and announced itself, and waits for the daemon's word.
bool waits_on_its_connection(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  in >> number >> fd;
  return process_state(pid) == 'S' && number == SYS_read && fd == "0x3";
}

// The pids the daemon's "started" lines name from line `from` on.
std::vector<long> started_pids(size_t from) {
  std::vector<std::string> lines = log_lines();
  std::regex started(R"(teesimd: TA \S+ started \(pid (\d+),.*)");
  std::vector<long> pids;
  std::smatch m;
  for (size_t i = from; i < lines.size(); ++i)
    if (std::regex_match(lines[i], m, started)) pids.push_back(std::stol(m[1]));
  return pids;
}

// The processes ready for ta, once all of them wait for their word; empty
// if they did not come.
std::set<long> ready_processes(const TEEC_UUID &ta) {
  std::set<long> ready;
  wait_until([&] {
    std::vector<long> pids = live_processes_of(ta);
    ready.clear();
    for (long pid : pids)
      if (waits_on_its_connection(pid)) ready.insert(pid);
    return pids.size() == kReadyPerTa && ready.size() == kReadyPerTa;
  });
  return ready.size() == kReadyPerTa ? ready : std::set<long>{};
}

TEST(ReadyProcess, IsNoInstanceUntilItsSessionOpensAndThenIsThatInstance) {
  { session warm(kSingleTa); ASSERT_TRUE(warm.open()); }
  std::set<long> ready = ready_processes(kSingleTa);
  ASSERT_EQ(ready.size(), kReadyPerTa) << "no processes were made ready after the first session";
  size_t created = count_matching(kCreateLine);
  size_t lines = log_lines().size();

  session s(kSingleTa);  // the ready processes are no open session: nothing is busy
  ASSERT_EQ(s.open_result(), TEEC_SUCCESS);
  EXPECT_EQ(s.count(), 1u);
  EXPECT_EQ(count_matching(kCreateLine), created + 1) << "created exactly when its session opened";
  std::vector<long> started = started_pids(lines);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(ready.count(started[0]), 1u) << "a ready process was handed over";
  session second(kSingleTa);
  EXPECT_EQ(second.open_result(), TEEC_ERROR_BUSY) << "the policy counts the instance, not the next ready ones";
}

TEST(ReadyProcess, EverySessionGetsAFreshInstanceInItsOwnProcess) {
  for (const TEEC_UUID *ta : {&kSingleTa, &kMultiTa}) {
    size_t lines = log_lines().size();
    const int kSessions = 20;
    for (int i = 0; i < kSessions; ++i) {
      session s(*ta);
      ASSERT_TRUE(s.open()) << i;
      EXPECT_EQ(s.count(), 1u) << "session " << i << " met a used instance";
    }
    std::vector<long> pids = started_pids(lines);
    EXPECT_EQ(pids.size(), static_cast<size_t>(kSessions));
    EXPECT_EQ(std::set<long>(pids.begin(), pids.end()).size(), pids.size()) << "a process served two instances";
  }
}

TEST(ReadyProcess, ThousandsOfSessionsLeaveNoProcessZombieOrDescriptor) {
  long daemon = daemon_pid();
  const TEEC_UUID *tas[] = {&kSingleTa, &kMultiTa};
  for (const TEEC_UUID *ta : tas) {
    session s(*ta);
    ASSERT_TRUE(s.open());
  }
  // Settled: the ready processes of each TA and nothing else.
  auto settled = [&] {
    std::vector<long> children = children_of(daemon);
    for (long pid : children)
      if (process_state(pid) == 'Z') return false;
    return children.size() == 2 * kReadyPerTa;
  };
  ASSERT_TRUE(wait_until(settled));
  // A connection still closing may count here: the bound is "no more than".
  size_t descriptors = open_descriptors(daemon);

  for (int i = 0; i < 2000; ++i) {
    session s(*tas[i % 2]);
    ASSERT_TRUE(s.open()) << i;
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, nullptr), TEEC_SUCCESS) << i;
  }
  EXPECT_TRUE(wait_until(settled)) << children_of(daemon).size() << " children";
  EXPECT_TRUE(wait_until([&] { return open_descriptors(daemon) <= descriptors; }))
      << open_descriptors(daemon) << " descriptors, " << descriptors << " before";
}

}  // namespace
