// A process that connects, forks and execs the owner's program cannot pass
// for it: the process that keeps the socket is refused everything.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "peer_program.h"

namespace {

// Runs the attacker program in mode against the peer program's object id
// and returns what it printed.
std::string attack(const std::string &mode, const std::string &id) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(ATTACKER_PATH, ATTACKER_PATH, mode.c_str(), PEER_PATH, id.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);  // it ends as the peer program, killed
  return text;
}

// The daemon, as the listening end of the socket; the attacker stops it.
pid_t daemon_pid() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, getenv("TEESIM_SOCKET"), sizeof addr.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ucred cred{};
  socklen_t len = sizeof cred;
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    cred.pid = -1;
  close(fd);
  return cred.pid;
}

struct attack_case {
  const char *mode;
  const char *id;
  const char *printed;
};

class ForkAndExec : public ::testing::TestWithParam<attack_case> {};

// A process connects while the daemon is stopped, forks, and execs the
// peer program, so that when the daemon runs again the connecting process
// is the peer program. The child that kept the socket still gets nothing
// of the peer's: its own requests carry its own identity, and a request the
// parent sent before exec is never served, since the parent no longer runs
// the program that sent it and cannot confirm it.
TEST_P(ForkAndExec, TheProcessThatKeepsTheSocketGetsNothing) {
  const attack_case c = GetParam();
  ASSERT_NE(getenv("TEESIM_SOCKET"), nullptr);
  const pid_t daemon = daemon_pid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(peer(std::string("store ") + c.id + " peer-secret"), "0x00000000\n");

  const std::string printed = attack(c.mode, c.id);
  kill(daemon, SIGCONT);  // in case the attacker failed before it did
  EXPECT_EQ(printed, c.printed);

  EXPECT_EQ(peer(std::string("fetch ") + c.id), "0x00000000\npeer-secret\n");
}

INSTANTIATE_TEST_SUITE_P(
    Races, ForkAndExec,
    ::testing::Values(attack_case{"child-sends", "raced-1",
                                  "open 0x00000000\ninfo 0xffff0001\nfetch 0xffff0001\ndelete 0xffff0001\n"},
                      attack_case{"parent-sent", "raced-2", "open closed\n"}),
    [](const ::testing::TestParamInfo<attack_case> &info) {
      return std::string(info.param.mode[0] == 'c' ? "ChildSends" : "ParentSentThenExeced");
    });

}  // namespace
