// teesimd's log bound and TA trace level, and `teesimd --stop`: daemons of
// the test's own, started with the options under test.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

using teesim_test::accepts;

struct run_result {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DaemonLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/teesimd-log-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    socket_ = dir_ + "/teesim.sock";
    log_ = dir_ + "/teesimd.log";
    ASSERT_EQ(setenv("TEESIM_SOCKET", socket_.c_str(), 1), 0);
  }
  void TearDown() override {
    stop();
    fs::remove_all(dir_);
  }

  std::vector<std::string> daemon_args(const std::vector<std::string> &extra) const {
    std::vector<std::string> args = {TEESIMD,         "--socket",        socket_, "--ta-dir", TEESIM_TEST_TA_DIR,
                                     "--storage-dir", dir_ + "/storage", "--log", log_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Runs a program to its end, its output and errors kept.
  run_result run(const std::vector<std::string> &args) const {
    std::string out = dir_ + "/.out", err = dir_ + "/.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    run_result r;
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  // Starts a daemon in the foreground, as this process's child, and waits
  // until it accepts connections.
  void start(const std::vector<std::string> &extra) {
    std::vector<std::string> args = daemon_args(extra);
    args.push_back("--foreground");
    daemon_ = teesim_test::start_daemon(args, socket_);
    ASSERT_GT(daemon_, 0) << "the daemon does not accept connections: " << slurp(log_);
  }

  void stop() {
    if (daemon_ <= 0) return;
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
    daemon_ = 0;
  }

  // One session to the echo TA that writes a line of each level per command.
  void trace(int commands) {
    teesim_test::session s(teesim_test::kMultiTa);
    ASSERT_TRUE(s.open()) << std::hex << s.open_result();
    for (int i = 0; i < commands; ++i) ASSERT_EQ(s.invoke(ECHO_CMD_TRACE, nullptr), TEEC_SUCCESS);
  }

  std::string dir_, socket_, log_;
  pid_t daemon_ = 0;
};

constexpr size_t kLineMax = 512;

TEST_F(DaemonLog, PastTheCapTheLogIsRotatedWithWholeLines) {
  const size_t cap = 2048;
  ASSERT_NO_FATAL_FAILURE(start({"--log-max", std::to_string(cap)}));
  ASSERT_NO_FATAL_FAILURE(trace(200));  // about 50 KB of lines
  stop();

  const std::string rotated = log_ + ".1";
  ASSERT_TRUE(fs::exists(rotated));
  // Rotated only once past the cap; a writer still on the renamed file adds
  // at most its one line (the TA and the daemon: two writers).
  EXPECT_GT(fs::file_size(rotated), cap);
  EXPECT_LE(fs::file_size(rotated), cap + 2 * kLineMax);
  EXPECT_LE(fs::file_size(log_), cap + 2 * kLineMax);
  EXPECT_FALSE(fs::exists(log_ + ".2"));

  const std::regex whole_line(R"(([EIDF]/TA: \w+:\d+ .+)|raw line 5|teesimd: .+)");
  size_t trace_lines = 0;
  for (const std::string &file : {rotated, log_})
    for (const std::string &line : lines_of(file)) {
      EXPECT_TRUE(std::regex_match(line, whole_line)) << file << ": '" << line << "'";
      trace_lines += line.find("line ") != std::string::npos;
    }
  EXPECT_GT(trace_lines, cap / 64);  // the two files hold lines, not scraps
  EXPECT_EQ(slurp(log_).back(), '\n');
}

TEST_F(DaemonLog, WithoutABoundNothingIsRotated) {
  ASSERT_NO_FATAL_FAILURE(start({"--log-max", "0"}));
  ASSERT_NO_FATAL_FAILURE(trace(200));
  stop();
  EXPECT_FALSE(fs::exists(log_ + ".1"));
  EXPECT_GT(fs::file_size(log_), 200u * 5 * 10);
}

TEST_F(DaemonLog, TaTraceLinesAboveTheKeptLevelAreDropped) {
  struct level_case {
    std::string level;
    std::set<char> kept;
  };
  const level_case cases[] = {
      {"1", {'E'}}, {"error", {'E'}}, {"2", {'E', 'I'}}, {"debug", {'E', 'I', 'D'}}, {"4", {'E', 'I', 'D', 'F'}},
  };
  const std::regex trace_line(R"(([EIDF])/TA: \w+:\d+ (error|info|debug|flow) line \d)");
  for (const level_case &c : cases) {
    fs::remove(log_);
    ASSERT_NO_FATAL_FAILURE(start({"--ta-trace-level", c.level}));
    ASSERT_NO_FATAL_FAILURE(trace(1));
    stop();
    std::set<char> seen;
    size_t raw = 0;
    for (const std::string &line : lines_of(log_)) {
      std::smatch m;
      if (std::regex_match(line, m, trace_line)) seen.insert(m[1].str()[0]);
      raw += line == "raw line 5";
    }
    EXPECT_EQ(seen, c.kept) << "--ta-trace-level " << c.level;
    EXPECT_EQ(raw, 1u) << "--ta-trace-level " << c.level << ": the raw line is at the error level";
  }
}

TEST_F(DaemonLog, BadValuesAreRefused) {
  struct bad_case {
    std::vector<std::string> args;
    std::string line;
  };
  const bad_case cases[] = {
      {{"--log-max", "12Q"}, "teesimd: --log-max needs a size in bytes (suffix K, M or G), not '12Q'\n"},
      {{"--log-max", "-1"}, "teesimd: --log-max needs a size in bytes (suffix K, M or G), not '-1'\n"},
      {{"--log-max", "99999999999G"},
       "teesimd: --log-max needs a size in bytes (suffix K, M or G), not '99999999999G'\n"},
      {{"--ta-trace-level", "5"}, "teesimd: --ta-trace-level needs 1 to 4 or error, info, debug, flow, not '5'\n"},
      {{"--ta-trace-level", "verbose"},
       "teesimd: --ta-trace-level needs 1 to 4 or error, info, debug, flow, not 'verbose'\n"},
      {{"--owner-objects", "0"}, "teesimd: --owner-objects needs a number above 0, not '0'\n"},
      {{"--owner-objects", "2K"}, "teesimd: --owner-objects needs a number above 0, not '2K'\n"},
      {{"--owner-bytes", "0"}, "teesimd: --owner-bytes needs a size above 0 (suffix K, M or G), not '0'\n"},
      {{"--owner-bytes", "lots"}, "teesimd: --owner-bytes needs a size above 0 (suffix K, M or G), not 'lots'\n"},
      {{"--ta-timeout", "2m"}, "teesimd: --ta-timeout needs a time (seconds, or suffix ms or s), not '2m'\n"},
      {{"--ta-timeout", "-1"}, "teesimd: --ta-timeout needs a time (seconds, or suffix ms or s), not '-1'\n"},
      {{"--ta-timeout", "ms"}, "teesimd: --ta-timeout needs a time (seconds, or suffix ms or s), not 'ms'\n"},
      {{"--ta-timeout", "86401"}, "teesimd: --ta-timeout needs a time (seconds, or suffix ms or s), not '86401'\n"},
      {{"--ta-timeout", "99999999999999s"},
       "teesimd: --ta-timeout needs a time (seconds, or suffix ms or s), not '99999999999999s'\n"},
      {{"--stop-timeout", "21s"},
       "teesimd: --stop-timeout needs a time of at most 20s (seconds, or suffix ms or s), not '21s'\n"},
      {{"--stop-timeout", "1.5"},
       "teesimd: --stop-timeout needs a time of at most 20s (seconds, or suffix ms or s), not '1.5'\n"},
  };
  for (const bad_case &c : cases) {
    run_result r = run(daemon_args(c.args));
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err, c.line);
    EXPECT_FALSE(accepts(socket_)) << c.line;
  }
}

TEST_F(DaemonLog, StopEndsAForegroundDaemon) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  run_result r = run({TEESIMD, "--stop", "--socket", socket_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "teesimd: stopped the daemon (pid " + std::to_string(daemon_) + ") on " + socket_ + "\n");
  int status = 0;
  ASSERT_EQ(waitpid(daemon_, &status, 0), daemon_);
  daemon_ = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(DaemonLog, StopEndsADetachedDaemonAndThenFindsNone) {
  run_result started = run(daemon_args({}));
  ASSERT_EQ(started.status, 0) << started.err;
  ASSERT_TRUE(accepts(socket_));
  run_result r = run({TEESIMD, "--stop", "--socket", socket_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("teesimd: stopped the daemon (pid ", 0), 0u) << r.out;
  EXPECT_FALSE(accepts(socket_));

  run_result again = run({TEESIMD, "--stop", "--socket", socket_});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "teesimd: no daemon listens on " + socket_ + "\n");
}

}  // namespace
