// What a daemon does when it cannot take more connections, and with the
// connections that hold nothing: daemons of the test's own, started with a
// limit on open files or a short idle timeout.
//
// A daemon out of descriptors refuses a connection at once (TEEC_ERROR_BUSY,
// origin TEE) instead of leaving the call waiting, and the refused context
// connects again at its next call; the daemon raises its own limit as far as
// it may; a connection that holds no session and sends nothing is closed
// after the idle timeout, and libteec connects again for it, unseen.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using teesim_test::kMultiTa;
using teesim_test::session;

constexpr uint16_t kChallenge = 0x82;
constexpr uint16_t kRefused = 0x84;

// A plain connection to path, nothing sent; -1 on failure.
int raw_connect(const std::string &path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The kind and first payload word of the first frame on fd, read within
// timeout_ms; false when none came.
bool first_frame(int fd, int timeout_ms, uint16_t *kind, uint32_t *word) {
  uint8_t frame[12 + 4];
  size_t got = 0;
  while (got < sizeof frame) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    ssize_t r = recv(fd, frame + got, sizeof frame - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  memcpy(kind, frame + 6, 2);
  memcpy(word, frame + 12, 4);
  return true;
}

// True once the peer has closed fd, waiting at most timeout_ms; the bytes
// before the end are read and dropped.
bool closed_within(int fd, int timeout_ms) {
  const steady_clock::time_point end = steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    char buf[64];
    if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0) return true;
  }
}

// The soft limit on open files in /proc/<pid>/limits; 0 when unreadable.
unsigned long soft_open_files(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, std::regex(R"(^Max open files\s+(\d+))"))) return std::stoul(m[1]);
  return 0;
}

// A teesimd started with a limit on open files and extra options.
class own_daemon {
 public:
  own_daemon(rlim_t soft, rlim_t hard, const std::vector<std::string> &extra = {}) {
    char tmpl[] = "/tmp/teesimd-limits-test.XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    socket_ = dir_ + "/teesim.sock";
    std::vector<std::string> args = {TEESIMD,    "--foreground",       "--socket",      socket_,
                                     "--ta-dir", TEESIM_TEST_TA_DIR,   "--storage-dir", dir_ + "/storage",
                                     "--log",    dir_ + "/teesimd.log"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      rlimit lim{soft, hard};
      if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(126);
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    setenv("TEESIM_SOCKET", socket_.c_str(), 1);
    for (int i = 0; i < 10000 && !up_; ++i) {
      int fd = raw_connect(socket_);
      up_ = fd >= 0;
      if (fd >= 0)
        close(fd);
      else
        usleep(1000);
    }
  }
  ~own_daemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  bool up() const { return up_; }
  pid_t pid() const { return pid_; }
  const std::string &socket() const { return socket_; }
  size_t log_count(const std::string &pattern) const {
    std::ifstream in(dir_ + "/teesimd.log");
    std::regex re(pattern);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += std::regex_match(line, re);
    return n;
  }

 private:
  std::string dir_, socket_;
  pid_t pid_ = -1;
  bool up_ = false;
};

// Runs the calls of a client in a child process, so that a call that hangs
// fails the test (the child is given up after a bound) instead of stopping
// it. The child writes 32-bit words; the parent reads one per read_word.
class client_process {
 public:
  template <typename Fn>
  explicit client_process(Fn fn) {
    EXPECT_EQ(pipe(to_parent_), 0);
    EXPECT_EQ(pipe(to_child_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      alarm(30);  // whatever happens, the child ends
      close(to_parent_[0]);
      close(to_child_[1]);
      fn(to_parent_[1], to_child_[0]);
      _exit(0);
    }
    close(to_parent_[1]);
    close(to_child_[0]);
  }
  ~client_process() {
    close(to_parent_[0]);
    close(to_child_[1]);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The child's next word, waiting at most timeout_ms; false when none came.
  bool read_word(uint32_t *word, int timeout_ms) {
    pollfd p{to_parent_[0], POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0 && read(to_parent_[0], word, sizeof *word) == sizeof *word;
  }
  void go_on() { EXPECT_EQ(write(to_child_[1], "g", 1), 1); }

  static void put(int fd, uint32_t word) {
    if (write(fd, &word, sizeof word) != sizeof word) _exit(1);
  }
  static void wait_go(int fd) {
    char c;
    if (read(fd, &c, 1) != 1) _exit(1);
  }

 private:
  int to_parent_[2], to_child_[2];
  pid_t pid_;
};

TEST(ConnectionLimits, ADaemonOutOfDescriptorsRefusesAtOnceAndTheContextTriesAgain) {
  own_daemon d(48, 48);
  ASSERT_TRUE(d.up());
  // Idle connections until the daemon has no descriptor for the next one.
  std::vector<int> held;
  uint16_t kind = 0;
  uint32_t word = 0;
  for (int i = 0; i < 200; ++i) {
    int fd = raw_connect(d.socket());
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    ASSERT_TRUE(first_frame(fd, 3000, &kind, &word)) << "connection " << i << " got no frame within 3 s";
    if (kind != kChallenge) break;
  }
  ASSERT_EQ(kind, kRefused) << "the daemon took " << held.size() << " connections on 48 descriptors";
  EXPECT_EQ(word, TEEC_ERROR_BUSY);
  EXPECT_TRUE(closed_within(held.back(), 3000));
  EXPECT_GE(d.log_count("teesimd: no descriptor left for a connection; one connection refused"), 1u);

  // A client's call fails at once with the result it can act on; once
  // descriptors are free again its next call on the same context goes on.
  client_process client([&held](int out, int in) {
    for (int fd : held) close(fd);  // the parent's to close
    TEEC_Context ctx;
    TEEC_Session sess;
    uint32_t origin = 0;
    if (TEEC_InitializeContext(nullptr, &ctx) != TEEC_SUCCESS) _exit(1);
    const steady_clock::time_point start = steady_clock::now();
    client_process::put(out, TEEC_OpenSession(&ctx, &sess, &kMultiTa, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin));
    client_process::put(out, origin);
    client_process::put(
        out, static_cast<uint32_t>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start).count()));
    client_process::wait_go(in);
    client_process::put(out, TEEC_OpenSession(&ctx, &sess, &kMultiTa, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin));
  });
  uint32_t result = 0, origin = 0, ms = 0;
  ASSERT_TRUE(client.read_word(&result, 10000)) << "the call did not end within 10 s";
  ASSERT_TRUE(client.read_word(&origin, 1000));
  ASSERT_TRUE(client.read_word(&ms, 1000));
  EXPECT_EQ(result, TEEC_ERROR_BUSY);
  EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
  EXPECT_LT(ms, 5000u);  // a refusal, not a wait (it takes a millisecond or so)

  for (int fd : held) close(fd);
  EXPECT_TRUE(teesim_test::wait_until([&d] { return teesim_test::open_descriptors(d.pid()) < 40; }));
  client.go_on();
  ASSERT_TRUE(client.read_word(&result, 10000));
  EXPECT_EQ(result, TEEC_SUCCESS);
}

// The first call on a context, in a child process: its result and origin.
struct first_call {
  uint32_t result = 0, origin = 0;
};

first_call call_from_child() {
  client_process client([](int out, int) {
    TEEC_Context ctx;
    TEEC_Session sess;
    uint32_t origin = 0;
    if (TEEC_InitializeContext(nullptr, &ctx) != TEEC_SUCCESS) _exit(1);
    client_process::put(out, TEEC_OpenSession(&ctx, &sess, &kMultiTa, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin));
    client_process::put(out, origin);
  });
  first_call got;
  EXPECT_TRUE(client.read_word(&got.result, 10000) && client.read_word(&got.origin, 1000))
      << "the call did not end within 10 s";
  return got;
}

TEST(ConnectionLimits, AConnectionOverTheLimitIsRefusedAtOnce) {
  rlimit own;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < 1100) GTEST_SKIP() << "this process may not open 1100 files";
  own.rlim_cur = own.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
  own_daemon d(8192, 8192);
  ASSERT_TRUE(d.up());
  std::vector<int> held;
  uint16_t kind = 0;
  uint32_t word = 0;
  for (int i = 0; i < 1024; ++i) {
    held.push_back(raw_connect(d.socket()));
    ASSERT_GE(held.back(), 0);
    ASSERT_TRUE(first_frame(held.back(), 3000, &kind, &word));
    ASSERT_EQ(kind, kChallenge) << "connection " << i;
  }
  // The connections are the daemon's limit, not its descriptors.
  ASSERT_LT(teesim_test::open_descriptors(d.pid()), 8000u);
  int over = raw_connect(d.socket());
  ASSERT_GE(over, 0);
  ASSERT_TRUE(first_frame(over, 3000, &kind, &word)) << "no frame within 3 s";
  EXPECT_EQ(kind, kRefused);
  EXPECT_EQ(word, TEEC_ERROR_BUSY);
  close(over);
  first_call got = call_from_child();
  EXPECT_EQ(got.result, TEEC_ERROR_BUSY);
  EXPECT_EQ(got.origin, TEEC_ORIGIN_TEE);
  EXPECT_GE(d.log_count("teesimd: too many connections; one connection refused"), 2u);
  for (int fd : held) close(fd);
}

struct limit_case {
  rlim_t soft, hard;
  unsigned long raised;  // the soft limit the daemon runs with
};

TEST(ConnectionLimits, TheDaemonRaisesItsSoftLimitAsFarAsItMay) {
  const limit_case cases[] = {
      {256, 8192, 4096},   // what two descriptors for each of 1024 connections need
      {256, 1000, 1000},   // the hard limit is the most it may take
      {8192, 8192, 8192},  // a higher limit is left as it is
  };
  for (const limit_case &c : cases) {
    own_daemon d(c.soft, c.hard);
    ASSERT_TRUE(d.up());
    EXPECT_EQ(soft_open_files(d.pid()), c.raised) << "soft " << c.soft << ", hard " << c.hard;
  }
}

TEST(ConnectionLimits, IdleConnectionsWithoutSessionsAreClosedAndLibteecConnectsAgain) {
  own_daemon d(1024, 1024, {"--idle-timeout", "1"});
  ASSERT_TRUE(d.up());
  const steady_clock::time_point start = steady_clock::now();
  int idle = raw_connect(d.socket());
  ASSERT_GE(idle, 0);

  // A context that never called, one whose session was closed after it used
  // its area, and one that holds a session, all idle past the timeout.
  TEEC_Context fresh, emptied;
  TEEC_Session sess;
  uint32_t origin = 0;
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &fresh), TEEC_SUCCESS);
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &emptied), TEEC_SUCCESS);
  auto count = [&sess, &origin] {
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    EXPECT_EQ(TEEC_InvokeCommand(&sess, ECHO_CMD_COUNT, &op, &origin), TEEC_SUCCESS);
  };
  ASSERT_EQ(TEEC_OpenSession(&emptied, &sess, &kMultiTa, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin), TEEC_SUCCESS);
  for (int i = 0; i < 3; ++i) count();  // the second invocation takes an area
  TEEC_CloseSession(&sess);
  session holding(kMultiTa);
  ASSERT_TRUE(holding.open());
  const uint32_t before_idle = holding.count();

  EXPECT_TRUE(closed_within(idle, 5000)) << "an idle connection was left open";
  EXPECT_GE(steady_clock::now() - start, std::chrono::milliseconds(900)) << "closed before its timeout";
  sleep(2);

  EXPECT_EQ(holding.count(), before_idle + 1);  // the same instance, the same session
  for (TEEC_Context *ctx : {&fresh, &emptied}) {
    ASSERT_EQ(TEEC_OpenSession(ctx, &sess, &kMultiTa, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin), TEEC_SUCCESS);
    for (int i = 0; i < 3; ++i) count();
    TEEC_CloseSession(&sess);
    TEEC_FinalizeContext(ctx);
  }
  close(idle);
}

}  // namespace
