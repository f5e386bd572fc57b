// teesim-run: exit statuses, and nothing left behind, not even with a
// session left open by a command that just exits.

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace {

int run(std::vector<std::string> command) {
  std::vector<std::string> args = {TEESIM_RUN, "--ta-dir", TEESIM_TEST_TA_DIR, "--"};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct status_case {
  std::vector<std::string> command;
  int status;
};

class TeesimRunStatus : public ::testing::TestWithParam<status_case> {};

TEST_P(TeesimRunStatus, ExitsWithTheCommandsStatus) { EXPECT_EQ(run(GetParam().command), GetParam().status); }

INSTANTIATE_TEST_SUITE_P(Commands, TeesimRunStatus,
                         ::testing::Values(status_case{{"true"}, 0}, status_case{{"sh", "-c", "exit 3"}, 3},
                                           status_case{{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
                                           status_case{{"/nonexistent/command"}, 127}));

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(TeesimRun, LeavesNoDaemonTaOrSocketBehind) {
  char tmpl[] = "/tmp/teesim-run-test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string report = std::string(tmpl) + "/report";
  for (int status : {0, 5}) {
    ASSERT_EQ(run({TEESIM_RUN_PROBE, report, std::to_string(status)}), status);
    std::ifstream in(report);
    std::string socket;
    std::vector<long> pids;
    for (std::string key; in >> key;) {
      if (key == "socket") in >> socket;
      if (key == "pid") {
        long pid;
        in >> pid;
        pids.push_back(pid);
      }
    }
    ASSERT_FALSE(socket.empty());
    EXPECT_GE(pids.size(), 3u) << "the daemon, the TA instance and the process ready for the next";
    EXPECT_FALSE(exists(socket)) << socket;
    EXPECT_FALSE(exists(socket.substr(0, socket.rfind('/')))) << "temporary directory";
    for (long pid : pids) {
      errno = 0;
      EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1) << "process " << pid << " left behind";
      EXPECT_EQ(errno, ESRCH);
    }
  }
  unlink(report.c_str());
  rmdir(tmpl);
}

}  // namespace
