// Another process of the same user tries to open the memory teesimd shares
// with its TA processes and with its clients' areas, the way such a process
// can: it walks /proc/<pid>/fd of the daemon, of every TA process and of the
// client, makes each memfd link's file readable (it owns it) and opens it,
// all the while the client opens sessions (each starts a TA process) and
// sends a secret through the socket and through its area. None of that
// memory may open.
//
// A memfd this program keeps itself (dumpable, its mode 0 like the
// channels') opens for the same attacker: the walk would find the daemon's
// memory if it were within reach. A second attacker walks from a user
// namespace of its own, where it holds every capability: the kernel lets it
// follow no link of a process outside that namespace, dumpable or not, so
// not even that memfd opens for it.
//
// libteec holds an area's descriptor for a few system calls only, too short
// for a walk to meet by chance: the test stops the client inside its mmap
// of the area (the descriptor is then in its table), and the attacker tries
// that link right then.
//
// What keeps them out (libteec's process undumpable for a moment) must not
// cost a client its identity: a test of that too.
//
// Root holds capabilities that reach any process: run as root, these
// tests run themselves again with a daemon of their own, the whole of it as
// root without any capability (none is given back at exec), which is what
// an ordinary user is.

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace teesim_test;

constexpr char kControlName[] = "teesim-control";
constexpr int kSessions = 150;

struct tally {
  int ready = 0;   // 1 once the attacker is set up; -1 when it could not be
  long walks = 0;  // rounds over every process
  long opened_control = 0;
  long opened_daemons = 0;  // channels' and areas' memory
  char first_opened[128] = {};
};

// The client's side of the stop inside mmap: the descriptor's number goes
// to the attacker on probe, its verdict (1: opened) comes back on verdict.
int probe_fd = -1, verdict_fd = -1;
int probes, opened_in_the_client;

bool names_an_area(int fd) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 && std::string(target, static_cast<size_t>(n)).find("memfd:teesim-area") != std::string::npos;
}

}  // namespace

extern "C" void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset) noexcept {
  using mmap_fn = void *(*)(void *, size_t, int, int, int, off_t);
  static mmap_fn real = reinterpret_cast<mmap_fn>(dlsym(RTLD_NEXT, "mmap"));
  if (fd >= 0 && probe_fd >= 0 && names_an_area(fd)) {
    int opened = 0;
    if (write(probe_fd, &fd, sizeof fd) == sizeof fd && read(verdict_fd, &opened, sizeof opened) == sizeof opened) {
      ++probes;
      opened_in_the_client += opened;
    }
  }
  return real(addr, len, prot, flags, fd, offset);
}

namespace {

bool write_text(const char *path, const std::string &text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  return ok;
}

// No capability left: root is then refused what any user is refused.
bool drop_capabilities() {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2] = {};
  return syscall(SYS_capset, &head, none) == 0;
}

// A user namespace of its own, which gives every capability inside it. The
// user's ids are mapped to 0 there where the kernel allows it (it does not
// let a process without CAP_SETFCAP map the host's root): what reaches
// another process's /proc is the same with or without the mapping.
bool enter_own_user_namespace() {
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER) != 0) return false;
  if (write_text("/proc/self/setgroups", "deny") && write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"))
    write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  return true;
}

// Makes link's file readable and opens it; true when it opened.
bool chmod_and_open(const std::string &link) {
  chmod(link.c_str(), 0600);
  int fd = open(link.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Tries every memfd link of pid that names teesim's memory.
void attack(long pid, tally *t) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string link = dir + "/" + e->d_name;
    char target[PATH_MAX];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (strncmp(target, "/memfd:teesim-", 14) != 0) continue;
    if (!chmod_and_open(link)) continue;
    if (strstr(target, kControlName)) {
      ++t->opened_control;
    } else if (t->opened_daemons++ == 0) {
      snprintf(t->first_opened, sizeof t->first_opened, "%s of pid %ld", target, pid);
    }
  }
  closedir(d);
}

// The descriptor the client holds while stopped in its mmap, tried.
bool answer_probe(long client, int probe, int verdict) {
  int fd;
  if (read(probe, &fd, sizeof fd) != sizeof fd) return false;
  int opened = chmod_and_open("/proc/" + std::to_string(client) + "/fd/" + std::to_string(fd));
  return write(verdict, &opened, sizeof opened) == sizeof opened;
}

// The attacker: walks the processes, and answers the client's probes,
// until stop has input or ends.
[[noreturn]] void run_attacker(bool in_user_namespace, long client, long daemon, int stop, int report, int probe,
                               int verdict) {
  tally t;
  t.ready = !in_user_namespace || enter_own_user_namespace() ? 1 : -1;
  if (write(report, &t.ready, sizeof t.ready) != sizeof t.ready || t.ready < 0) _exit(1);
  for (;; ++t.walks) {
    pollfd pfd[2] = {{stop, POLLIN, 0}, {probe, POLLIN, 0}};
    if (poll(pfd, 2, 0) > 0) {
      if (pfd[0].revents) break;
      if (!answer_probe(client, probe, verdict)) _exit(1);
    }
    attack(client, &t);
    attack(daemon, &t);
    for (long ta : children_of(daemon)) attack(ta, &t);
  }
  _exit(write(report, &t, sizeof t) == sizeof t ? 0 : 1);
}

// A session opened, one invocation by the socket and one by the area, each
// carrying a secret in and out, and the session closed: a TA process taken
// from the ready ones, another started, an area made and handed over.
void sign_once() {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  std::vector<uint8_t> secret(32), out(32);
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(0xC3 ^ i);
  for (int i = 0; i < 2; ++i) {
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = {secret.data(), secret.size()};
    op.params[1].tmpref = {out.data(), out.size()};
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
  }
}

// Marks the copy of this program that runs without capabilities.
constexpr char kUnprivilegedCopy[] = "TEESIM_REACH_TEST_UNPRIVILEGED";

// Runs the current test again in a copy of this program under a daemon of
// its own (teesim-run), every process of it root without any capability.
void run_as_capless_root() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  pid_t copy = fork();
  if (copy == 0) {
    // Root keeps none at exec, and may not take them back.
    prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                                 SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE |
                                 SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED);
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap) >= 0; ++cap) prctl(PR_CAPBSET_DROP, cap);
    if (!drop_capabilities()) _exit(126);
    setenv(kUnprivilegedCopy, "1", 1);
    execl(TEESIM_RUN, TEESIM_RUN, "--ta-dir", TEESIM_TEST_TA_DIR, "--", self, filter.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(copy, 0);
  int status = 0;
  ASSERT_EQ(waitpid(copy, &status, 0), copy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy without capabilities failed: " << status;
}

struct attacker_case {
  const char *name;
  bool in_user_namespace;
  bool reaches_a_dumpable_process;
};

class MemoryReach : public ::testing::TestWithParam<attacker_case> {};

TEST_P(MemoryReach, NoOtherProcessOpensAChannelOrAnArea) {
  if (geteuid() == 0 && !getenv(kUnprivilegedCopy)) return run_as_capless_root();
  const attacker_case c = GetParam();
  const long daemon = daemon_pid();
  ASSERT_GT(daemon, 0);
  int control = memfd_create(kControlName, MFD_CLOEXEC);
  ASSERT_GE(control, 0);
  ASSERT_EQ(fchmod(control, 0), 0);
  int stop[2], report[2], probe[2], verdict[2];
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(probe, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(verdict, O_CLOEXEC), 0);
  pid_t attacker = fork();
  if (attacker == 0) {
    for (int end : {stop[1], report[0], probe[1], verdict[0]}) close(end);
    run_attacker(c.in_user_namespace, getppid(), daemon, stop[0], report[1], probe[0], verdict[1]);
  }
  ASSERT_GT(attacker, 0);
  for (int end : {stop[0], report[1], probe[0], verdict[1]}) close(end);
  int ready = 0;
  ASSERT_EQ(read(report[0], &ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
  if (ready < 0) {
    close(stop[1]);
    waitpid(attacker, nullptr, 0);
    GTEST_SKIP() << "this system lets no process make a user namespace of its own";
  }

  probes = opened_in_the_client = 0;
  probe_fd = probe[1];
  verdict_fd = verdict[0];
  for (int i = 0; i < kSessions && !HasFatalFailure(); ++i) sign_once();
  probe_fd = verdict_fd = -1;

  close(stop[1]);
  tally t;
  EXPECT_EQ(read(report[0], &t, sizeof t), static_cast<ssize_t>(sizeof t));
  for (int end : {report[0], probe[1], verdict[0]}) close(end);
  int status = 0;
  waitpid(attacker, &status, 0);
  close(control);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (c.reaches_a_dumpable_process)
    EXPECT_GT(t.opened_control, 0) << "the walk never opened this program's own memfd in " << t.walks << " rounds";
  else
    EXPECT_EQ(t.opened_control, 0) << "a process in its own user namespace opened this program's memfd";
  EXPECT_EQ(t.opened_daemons, 0) << "opened " << t.opened_daemons << " times in " << t.walks << " rounds, first "
                                 << t.first_opened;
  EXPECT_EQ(probes, kSessions) << "the client did not map an area in each session";
  EXPECT_EQ(opened_in_the_client, 0) << "an area's descriptor opened from the client " << opened_in_the_client
                                     << " times of " << probes;
}

// libteec's undumpable moments must not cost a client its identity: the
// daemon's look at a process that is undumpable just then is tried again.
// This process connects while undumpable (the daemon reads its executable
// as it accepts) and becomes dumpable again a few milliseconds later; the
// TA must still be given its path.
TEST(ClientIdentity, AClientUndumpableWhenTheDaemonLooksKeepsItsPath) {
  if (geteuid() == 0 && !getenv(kUnprivilegedCopy)) return run_as_capless_root();
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  ASSERT_EQ(prctl(PR_SET_DUMPABLE, 0, 0, 0, 0), 0);
  TEEC_Context ctx;
  TEEC_Result r = TEEC_InitializeContext(nullptr, &ctx);
  struct timespec nap = {0, 5 * 1000 * 1000};
  nanosleep(&nap, nullptr);
  ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
  ASSERT_EQ(r, TEEC_SUCCESS);
  TEEC_Session sess;
  ASSERT_EQ(TEEC_OpenSession(&ctx, &sess, &kSingleTa, TEEC_LOGIN_PUBLIC, nullptr, nullptr, nullptr), TEEC_SUCCESS);
  char path[PATH_MAX] = {}, storage[PATH_MAX] = {};
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE);
  op.params[1].tmpref = {path, sizeof path};
  op.params[2].tmpref = {storage, sizeof storage};
  EXPECT_EQ(TEEC_InvokeCommand(&sess, ECHO_CMD_CLIENT, &op, nullptr), TEEC_SUCCESS);
  EXPECT_EQ(std::string(path), std::string(self, static_cast<size_t>(n)));
  TEEC_CloseSession(&sess);
  TEEC_FinalizeContext(&ctx);
}

INSTANTIATE_TEST_SUITE_P(Attackers, MemoryReach,
                         ::testing::Values(attacker_case{"OfTheSameUser", false, true},
                                           attacker_case{"InItsOwnUserNamespace", true, false}),
                         [](const ::testing::TestParamInfo<attacker_case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
