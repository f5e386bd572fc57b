// The TA processes teesimd keeps ready for the next sessions: one becomes
// the next session's instance, none is an instance before (no
// TA_CreateEntryPoint, no refusal caused by it), and sessions in their
// thousands leave no process, zombie or descriptor behind in the daemon.

#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace teesim_test;

const char kCreateLine[] = R"(I/TA: TA_CreateEntryPoint:\d+ echo TA created)";

TEST(ReadyProcess, IsNoInstanceUntilItsSessionOpensAndThenIsThatInstance) {
  if (!may_look_into(daemon_pid())) GTEST_SKIP() << kNeedsToLookInside;
  {
    session warm(kSingleTa);
    ASSERT_TRUE(warm.open());
  }
  std::set<long> ready = ready_processes(daemon_pid(), kSingleTa);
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
  if (!may_look_into(daemon)) GTEST_SKIP() << "the daemon's descriptors not counted: " << kNeedsToLookInside;
  EXPECT_TRUE(wait_until([&] { return open_descriptors(daemon) <= descriptors; }))
      << open_descriptors(daemon) << " descriptors, " << descriptors << " before";
}

}  // namespace
