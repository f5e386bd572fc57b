// How teesim's parties wait for each other: a waiter spins only while its
// peer can have a CPU of its own (cpu_room.h), and the daemon and the TA
// processes it starts ask for the short scheduler slice (short_slice.h).

#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "cpu_room.h"
#include "short_slice.h"
#include "test_support.h"

namespace {

using namespace teesim_test;

TEST(LoadavgReadyTasks, TakesTheCountBeforeTheSlash) {
  struct {
    const char *line;
    long ready;
  } cases[] = {
      {"0.50 0.40 0.30 3/451 1234\n", 3},
      {"12.82 4.70 1.71 17/988 40211", 17},
      {"0.00 0.00 0.00 1/1 1", 1},
      {"0.50 0.40 0.30 3451 1234", -1},   // no slash
      {"0.50 0.40 /451 1234", -1},        // a field missing
      {"0.50 0.40 0.30 x/451 1234", -1},  // not a number
      {"", -1},
      {"0.50 0.40 0.30 99999999999999999999/451 1", -1},  // over any real count
  };
  for (const auto &c : cases) EXPECT_EQ(teesim::loadavg_ready_tasks(c.line), c.ready) << c.line;
}

// Runs body in a child process (whose answers are cached per process) and
// returns its exit status.
template <typename Body>
int in_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

bool pin_to_cpus(int count) {
  cpu_set_t have, want;
  if (sched_getaffinity(0, sizeof have, &have) != 0 || CPU_COUNT(&have) < count) return false;
  CPU_ZERO(&want);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &have)) {
      CPU_SET(cpu, &want);
      ++taken;
    }
  return sched_setaffinity(0, sizeof want, &want) == 0;
}

TEST(CpuRoom, NoneOnASingleCpu) {
  EXPECT_EQ(in_child([] {
              if (!pin_to_cpus(1)) return 2;
              return teesim::cpu_room_for_peer() ? 1 : 0;
            }),
            0);
}

TEST(CpuRoom, NoneWhileEveryCpuIsTaken) {
  cpu_set_t have;
  ASSERT_EQ(sched_getaffinity(0, sizeof have, &have), 0);
  if (CPU_COUNT(&have) < 2) GTEST_SKIP() << "needs two CPUs";
  EXPECT_EQ(in_child([] {
              if (!pin_to_cpus(2)) return 2;
              // Two CPUs, two tasks that never sleep besides this one: the
              // kernel counts at least three ready tasks whatever else runs.
              std::vector<pid_t> burners;
              for (int i = 0; i < 2; ++i) {
                pid_t b = fork();
                if (b == 0) {
                  alarm(20);  // bounded, whatever happens to this test
                  for (;;) __asm__ volatile("");
                }
                burners.push_back(b);
              }
              // Both have run once they are no longer new (their state R
              // with a start behind them); the answer is taken afresh after
              // the recheck interval.
              for (pid_t b : burners)
                if (!wait_until([b] { return process_state(b) == 'R'; })) return 3;
              usleep(5000);
              bool room = teesim::cpu_room_for_peer();
              for (pid_t b : burners) {
                kill(b, SIGKILL);
                waitpid(b, nullptr, 0);
              }
              return room ? 1 : 0;
            }),
            0);
}

using teesimd::kShortSliceNs;
using teesimd::sched_attr_v1;

bool read_sched_attr(long pid, sched_attr_v1 *attr) {
  *attr = sched_attr_v1{};
  return syscall(SYS_sched_getattr, static_cast<pid_t>(pid), attr, sizeof *attr, 0) == 0;
}

TEST(ShortSlice, KeepsTheNiceValueAndPassesToChildren) {
  EXPECT_EQ(in_child([] {
              if (setpriority(PRIO_PROCESS, 0, 7) != 0) return 2;
              if (!teesimd::ask_for_short_slice()) return 0;  // a kernel without custom slices
              pid_t child = fork();
              if (child == 0) {
                pause();
                _exit(0);
              }
              sched_attr_v1 mine, its;
              bool read = read_sched_attr(0, &mine) && read_sched_attr(child, &its);
              kill(child, SIGKILL);
              waitpid(child, nullptr, 0);
              if (!read) return 3;
              return mine.sched_runtime == kShortSliceNs && mine.sched_nice == 7 &&
                             its.sched_runtime == kShortSliceNs && its.sched_nice == 7
                         ? 0
                         : 1;
            }),
            0);
}

TEST(ShortSlice, TheDaemonAndItsTaProcessesRunWithIt) {
  if (!in_child([] { return teesimd::ask_for_short_slice() ? 1 : 0; }))
    GTEST_SKIP() << "the kernel grants no custom slice";
  session s(kMultiTa);
  ASSERT_EQ(s.open_result(), TEEC_SUCCESS);
  std::vector<long> pids = live_processes_of(daemon_pid(), kMultiTa);
  ASSERT_FALSE(pids.empty());
  pids.push_back(daemon_pid());
  for (long pid : pids) {
    sched_attr_v1 attr;
    ASSERT_TRUE(read_sched_attr(pid, &attr)) << pid;
    EXPECT_EQ(attr.sched_runtime, kShortSliceNs) << pid;
  }
}

}  // namespace
