// TA processes that stop, hang or die, on a daemon of the test's own with
// short bounds: a ready process that stopped or died is replaced, not handed
// a session; a stopped instance answers its own callers TARGET_DEAD within
// the TA bound and is replaced (with no bound set, it is waited for); a
// start that hangs holds up no other TA; and SIGTERM ends the daemon within
// its stop bound whatever its TAs do.
//
// Each call under test runs on a thread of its own with a deadline: a call
// past it fails the test, and the daemon is killed so that the call returns.

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace teesim_test;

constexpr int kTaTimeoutMs = 2000;
constexpr int kStopTimeoutMs = 1000;
// Room for a loaded machine on top of a bound under test.
constexpr int kSlackMs = 3000;
// A call that waits for no bound at all: a session to a TA whose process
// may have to start first.
constexpr int kPromptMs = 1500;

// A "TA" that never announces itself: it leaves its pid beside its path
// and sleeps.
const TEEC_UUID kHangingTa = {0x5e7d0001, 0x3c1a, 0x4b6e, {0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, 0xff}};

class UnresponsiveTa : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/teesim-unresponsive.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string tas = dir_ + "/tas";
    fs::create_directory(tas);
    for (const TEEC_UUID *ta : {&kSingleTa, &kMultiTa})
      fs::create_symlink(fs::path(TEESIM_TEST_TA_DIR) / ta_binary_name(*ta), tas + "/" + ta_binary_name(*ta));
    hanging_ = tas + "/" + ta_binary_name(kHangingTa);
    std::ofstream(hanging_) << "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 60\n";
    ASSERT_EQ(chmod(hanging_.c_str(), 0700), 0);
    socket_ = dir_ + "/teesim.sock";
    const std::string log = dir_ + "/teesimd.log";
    ASSERT_EQ(setenv("TEESIM_SOCKET", socket_.c_str(), 1), 0);
    ASSERT_EQ(setenv("TEESIM_LOG", log.c_str(), 1), 0);
    args_ = {TEESIMD,          "--foreground",
             "--socket",       socket_,
             "--ta-dir",       tas,
             "--storage-dir",  dir_ + "/storage",
             "--log",          log,
             "--stop-timeout", std::to_string(kStopTimeoutMs) + "ms"};
    ASSERT_NO_FATAL_FAILURE(start({"--ta-timeout", std::to_string(kTaTimeoutMs) + "ms"}));
  }

  // Starts the daemon with options beside the fixture's own, in place of
  // one that runs.
  void start(const std::vector<std::string> &options) {
    if (daemon_ > 0 && !ends_within(SIGTERM, kStopTimeoutMs + kSlackMs)) kill_daemon();
    std::vector<std::string> args = args_;
    args.insert(args.end(), options.begin(), options.end());
    daemon_ = start_daemon(args, socket_);
    ASSERT_GT(daemon_, 0) << "the daemon did not start";
  }

  void TearDown() override {
    if (daemon_ > 0 && !ends_within(SIGTERM, kStopTimeoutMs + kSlackMs)) kill_daemon();
    fs::remove_all(dir_);
  }

  void kill_daemon() {
    if (daemon_ <= 0) return;
    kill(daemon_, SIGKILL);
    waitpid(daemon_, nullptr, 0);
    daemon_ = 0;
  }

  // Sends sig to the daemon; true when it has exited with status 0 within
  // ms.
  bool ends_within(int sig, int ms) {
    kill(daemon_, sig);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
        daemon_ = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      timespec nap = {0, 2 * 1000000};
      nanosleep(&nap, nullptr);
    }
    return false;
  }

  // Runs call on a thread of its own; true when it returned within ms. A
  // call past it is ended by killing the daemon (its connection closes).
  bool returns_within(int ms, const std::function<void()> &call) {
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread t([&] {
      call();
      done.set_value();
    });
    bool in_time = returned.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    if (!in_time) kill_daemon();
    t.join();
    return in_time;
  }

  // The pid of the instance the last session to ta started.
  long instance_of_session_opened(const TEEC_UUID &ta, std::unique_ptr<session> *out) {
    size_t lines = log_lines().size();
    *out = std::make_unique<session>(ta);
    std::vector<long> started = started_pids(lines);
    return started.size() == 1 ? started[0] : -1;
  }

  std::string dir_, socket_, hanging_;
  std::vector<std::string> args_;
  pid_t daemon_ = 0;
};

// Sends sig to pid and waits until it has taken effect (stopped, or dead).
bool signalled(long pid, int sig) {
  if (kill(static_cast<pid_t>(pid), sig) != 0) return false;
  char wanted = sig == SIGSTOP ? 'T' : 'Z';
  return wait_until([&] {
    char state = process_state(pid);
    return state == wanted || state == 0;
  });
}

// An open session and one echo command through it.
TEEC_Result echo_in_fresh_session(const TEEC_UUID &ta) {
  session s(ta);
  return s.open() ? s.invoke(ECHO_CMD_ECHO, nullptr) : s.open_result();
}

TEST_F(UnresponsiveTa, ReadyProcessesThatStoppedOrDiedAreReplacedNotHandedASession) {
  for (int sig : {SIGSTOP, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    ASSERT_EQ(echo_in_fresh_session(kSingleTa), TEEC_SUCCESS);
    std::set<long> ready = ready_processes(daemon_, kSingleTa);
    ASSERT_EQ(ready.size(), kReadyPerTa);
    for (long pid : ready) ASSERT_TRUE(signalled(pid, sig)) << pid;
    for (int i = 0; i < 10; ++i) {
      TEEC_Result r = TEEC_ERROR_GENERIC;
      ASSERT_TRUE(returns_within(kPromptMs, [&] { r = echo_in_fresh_session(kSingleTa); }))
          << "session " << i << " waited for a ready process that cannot answer";
      EXPECT_EQ(r, TEEC_SUCCESS) << "session " << i;
    }
    for (long pid : ready)
      EXPECT_TRUE(wait_until([&] { return process_state(pid) == 0; })) << pid << " was not dropped";
  }
}

TEST_F(UnresponsiveTa, AStoppedInstanceAnswersItsCallersTargetDeadAndIsReplaced) {
  std::unique_ptr<session> first;
  long instance = instance_of_session_opened(kMultiTa, &first);
  ASSERT_TRUE(first->open());
  session second(kMultiTa);  // the same instance: multi-session
  ASSERT_TRUE(second.open());
  ASSERT_GT(instance, 0);
  ASSERT_TRUE(signalled(instance, SIGSTOP));

  TEEC_Result r = TEEC_SUCCESS;
  uint32_t origin = 0;
  auto started = std::chrono::steady_clock::now();
  std::thread other_ta([&] {
    // Meanwhile another TA serves at once: nothing it needs is held.
    TEEC_Result other = TEEC_ERROR_GENERIC;
    EXPECT_TRUE(returns_within(kPromptMs, [&] { other = echo_in_fresh_session(kSingleTa); }));
    EXPECT_EQ(other, TEEC_SUCCESS);
  });
  bool returned = returns_within(kTaTimeoutMs + kSlackMs, [&] { r = first->invoke(ECHO_CMD_ECHO, nullptr, &origin); });
  auto waited = std::chrono::steady_clock::now() - started;
  other_ta.join();
  ASSERT_TRUE(returned) << "a command to a stopped TA waited past its bound";
  EXPECT_EQ(r, TEEC_ERROR_TARGET_DEAD);
  EXPECT_EQ(origin, static_cast<uint32_t>(TEEC_ORIGIN_TEE));
  EXPECT_GE(waited, std::chrono::milliseconds(kTaTimeoutMs)) << "the TA was given its whole bound";

  ASSERT_TRUE(returns_within(kPromptMs, [&] { r = second.invoke(ECHO_CMD_ECHO, nullptr, &origin); }));
  EXPECT_EQ(r, TEEC_ERROR_TARGET_DEAD) << "the instance's other session";
  EXPECT_TRUE(wait_until([&] { return process_state(instance) == 0; })) << "the stopped instance was not killed";

  std::unique_ptr<session> next;
  long replacement = -1;
  ASSERT_TRUE(returns_within(kPromptMs, [&] { replacement = instance_of_session_opened(kMultiTa, &next); }));
  ASSERT_TRUE(next->open()) << std::hex << next->open_result();
  EXPECT_NE(replacement, instance);
  EXPECT_EQ(next->count(), 1u) << "a fresh instance";
}

TEST_F(UnresponsiveTa, WithNoBoundAStoppedInstanceIsWaitedForAndAnswersOnceContinued) {
  ASSERT_NO_FATAL_FAILURE(start({"--ta-timeout", "0"}));
  std::unique_ptr<session> s;
  long instance = instance_of_session_opened(kMultiTa, &s);
  ASSERT_TRUE(s->open());
  ASSERT_GT(instance, 0);
  ASSERT_TRUE(signalled(instance, SIGSTOP));
  TEEC_Result r = TEEC_ERROR_GENERIC;
  std::promise<void> done;
  std::future<void> answered = done.get_future();
  std::thread call([&] {
    r = s->invoke(ECHO_CMD_ECHO, nullptr);
    done.set_value();
  });
  // Past the bound the other tests use, it is still waited for, and alive.
  bool early = answered.wait_for(std::chrono::milliseconds(kTaTimeoutMs + 500)) == std::future_status::ready;
  EXPECT_FALSE(early) << "a command was cut short with no bound set";
  EXPECT_EQ(process_state(instance), 'T');
  kill(static_cast<pid_t>(instance), SIGCONT);
  bool in_time = answered.wait_for(std::chrono::milliseconds(kPromptMs)) == std::future_status::ready;
  if (!in_time) kill_daemon();
  call.join();
  ASSERT_TRUE(in_time) << "the continued TA's answer did not come back";
  EXPECT_EQ(r, TEEC_SUCCESS);
}

TEST_F(UnresponsiveTa, AStartThatHangsHoldsUpNoOtherTa) {
  TEEC_Result hanging = TEEC_SUCCESS;
  std::thread opener([&] { hanging = echo_in_fresh_session(kHangingTa); });
  const std::string pid_file = hanging_ + ".pid";
  long pid = 0;
  EXPECT_TRUE(wait_until([&] { return (std::ifstream(pid_file) >> pid) && pid > 0; }));

  TEEC_Result r = TEEC_ERROR_GENERIC;
  EXPECT_TRUE(returns_within(kPromptMs, [&] { r = echo_in_fresh_session(kSingleTa); }))
      << "a session to another TA waited for the hanging start";
  EXPECT_EQ(r, TEEC_SUCCESS);

  // Its own opening fails as soon as its process is gone.
  if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
  opener.join();
  EXPECT_EQ(hanging, TEEC_ERROR_BAD_FORMAT);
}

TEST_F(UnresponsiveTa, StopEndsTheDaemonWithinItsBoundWhateverItsTasDo) {
  ASSERT_EQ(echo_in_fresh_session(kSingleTa), TEEC_SUCCESS);
  std::set<long> stopped = ready_processes(daemon_, kSingleTa);
  ASSERT_EQ(stopped.size(), kReadyPerTa);
  std::unique_ptr<session> s;
  long instance = instance_of_session_opened(kMultiTa, &s);
  ASSERT_TRUE(s->open());
  ASSERT_GT(instance, 0);
  stopped.insert(instance);
  for (long pid : stopped) ASSERT_TRUE(signalled(pid, SIGSTOP)) << pid;
  // A command in flight to the stopped instance.
  std::thread in_flight([&] { s->invoke(ECHO_CMD_ECHO, nullptr); });
  timespec on_its_way = {0, 200 * 1000000};
  nanosleep(&on_its_way, nullptr);

  bool ended = ends_within(SIGTERM, kStopTimeoutMs + kSlackMs);
  if (!ended) kill_daemon();
  in_flight.join();
  EXPECT_TRUE(ended) << "the daemon did not stop within its bound";
  for (long pid : stopped) {
    char state = process_state(pid);
    EXPECT_TRUE(state == 0 || state == 'Z') << pid << " is left in state " << state;
  }
}

}  // namespace
