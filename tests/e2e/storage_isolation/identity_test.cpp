// Which program the daemon says sent a request: never one that a process
// outside the daemon's namespaces poses as, and still the program whose
// binary was upgraded or removed while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peer_program.h"

namespace {

namespace fs = std::filesystem;

// A program started with pipes on its standard input and output.
class Program {
 public:
  explicit Program(const std::vector<std::string> &argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Program() { finish(); }

  // What it prints until it has printed n lines (or ends).
  std::string lines(int n) {
    std::string text;
    char c;
    while (n > 0 && read(out_, &c, 1) == 1) {
      text.push_back(c);
      if (c == '\n') --n;
    }
    return text;
  }
  void say(const std::string &line) {
    EXPECT_EQ(write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // Everything else it prints; then its exit status (-1 if it did not exit).
  std::string rest() { return lines(1 << 30); }
  int finish() {
    if (pid_ <= 0) return -1;
    close(in_);
    close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

// Runs a program to its end: its output and exit status.
std::pair<std::string, int> run(const std::vector<std::string> &argv) {
  Program p(argv);
  std::string out = p.rest();
  return {out, p.finish()};
}

std::string daemon_log() {
  std::ifstream f(getenv("TEESIM_LOG"));
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

constexpr int kNoNamespaces = 77;

struct intrusion {
  const char *mode;
  const char *id;
};
void PrintTo(const intrusion &c, std::ostream *os) { *os << c.mode; }

class ForeignNamespace : public ::testing::TestWithParam<intrusion> {};

// The probe poses as the peer program from namespaces of its own: claiming
// a process of the peer's as the sender of its bytes (its own pid
// namespace lets it), or running its own code under the peer's path (its
// own mount namespace lets it). The daemon gives neither a path, and the
// storage TA refuses them.
TEST_P(ForeignNamespace, GetsNoPathAndNoObject) {
  const intrusion c = GetParam();
  ASSERT_EQ(peer(std::string("store ") + c.id + " victim-secret"), "0x00000000\n");
  const auto [printed, status] = run({PROBE_PATH, c.mode, PEER_PATH, c.id});
  if (status == kNoNamespaces) GTEST_SKIP() << "the kernel refuses user namespaces here: " << printed;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed, "fetch 0xffff0001\n");  // TEE_ERROR_ACCESS_DENIED
  EXPECT_NE(daemon_log().find("runs in another user, pid or mount namespace"), std::string::npos);
  EXPECT_EQ(peer(std::string("fetch ") + c.id), "0x00000000\nvictim-secret\n");
}

INSTANTIATE_TEST_SUITE_P(Namespaces, ForeignNamespace,
                         ::testing::Values(intrusion{"forge-pid", "ns-pid"}, intrusion{"overmount", "ns-mount"}),
                         [](const ::testing::TestParamInfo<intrusion> &info) {
                           return std::string(info.param.mode[0] == 'f' ? "ForgedSenderPid" : "MountOverItsPath");
                         });

// A copy of the probe in a directory of the test's own.
class ProbeCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/identity_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    app_ = dir_ + "/app";
    ASSERT_TRUE(fs::copy_file(PROBE_PATH, app_));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_, app_;
};

// What happens to the binary while its program runs.
using replace_fn = void (*)(const std::string &path);

// As a package manager upgrades: the new version written beside, then
// renamed over the old.
void upgrade(const std::string &path) {
  fs::copy_file(PROBE_PATH, path + ".new");
  fs::rename(path + ".new", path);
}
void removal(const std::string &path) { fs::remove(path); }

struct change {
  const char *name;
  replace_fn apply;
};
void PrintTo(const change &c, std::ostream *os) { *os << c.name; }

class ReplacedWhileRunning : public ProbeCopy, public ::testing::WithParamInterface<change> {};

// The kernel names a running binary that has lost its name "<path>
// (deleted)"; the program is still the one from that path, and it keeps its
// objects.
TEST_P(ReplacedWhileRunning, TheProgramKeepsItsObjects) {
  ASSERT_EQ(run({app_, "store", "kept", "still mine"}).first, "store 0x00000000\n");
  Program running({app_, "fetch-twice", "kept"});
  ASSERT_EQ(running.lines(2), "fetch 0x00000000\ncontent still mine\n");
  GetParam().apply(app_);
  running.say("\n");
  EXPECT_EQ(running.rest(), "fetch 0x00000000\ncontent still mine\n");
  EXPECT_EQ(running.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Binaries, ReplacedWhileRunning,
                         ::testing::Values(change{"Upgraded", upgrade}, change{"Removed", removal}),
                         [](const ::testing::TestParamInfo<change> &info) { return std::string(info.param.name); });

// A file whose name merely ends in " (deleted)" is a program of its own: it
// cannot pass for the program at the name without the suffix.
TEST_F(ProbeCopy, ANameEndingInDeletedIsNotShortened) {
  ASSERT_EQ(run({app_, "store", "named", "app's"}).first, "store 0x00000000\n");
  const std::string lookalike = app_ + " (deleted)";
  ASSERT_TRUE(fs::copy_file(PROBE_PATH, lookalike));
  EXPECT_EQ(run({lookalike, "raw-fetch", app_, "named"}).first, "fetch 0xffff0001\n");
  // Removed while it runs, it is the program at its own name, suffix and all.
  ASSERT_EQ(run({lookalike, "store", "named", "lookalike's"}).first, "store 0x00000000\n");
  Program running({lookalike, "fetch-twice", "named"});
  ASSERT_EQ(running.lines(2), "fetch 0x00000000\ncontent lookalike's\n");
  fs::remove(lookalike);
  running.say("\n");
  EXPECT_EQ(running.rest(), "fetch 0x00000000\ncontent lookalike's\n");
}

}  // namespace
