#include "stop.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace teesimd {

namespace {

constexpr int kStopWaitMs = 30000;

// The credentials of the process listening on path, or false when nothing
// listens there.
bool listener_of(const std::string &path, ucred *cred) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t len = sizeof *cred;
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0;
  close(fd);
  return ok;
}

// True once pid is gone or a zombie (a daemon whose parent has not reaped
// it yet has ended all the same).
bool has_ended(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE *f = fopen(path, "re");
  if (!f) return true;
  char state = 0;
  // "<pid> (<comm>) <state> ...": the state follows the last ')'.
  char line[512];
  if (fgets(line, sizeof line, f)) {
    const char *close_paren = strrchr(line, ')');
    if (close_paren && close_paren[1] == ' ') state = close_paren[2];
  }
  fclose(f);
  return state == 'Z' || state == 'X';
}

}  // namespace

int stop_daemon(const std::string &socket_path) {
  ucred cred{};
  if (!listener_of(socket_path, &cred)) {
    fprintf(stderr, "teesimd: no daemon listens on %s\n", socket_path.c_str());
    return 1;
  }
  if (kill(cred.pid, SIGTERM) != 0) {
    fprintf(stderr, "teesimd: cannot stop the daemon (pid %d) on %s: %s\n", static_cast<int>(cred.pid),
            socket_path.c_str(), strerror(errno));
    return 1;
  }
  for (int waited = 0; waited < kStopWaitMs; waited += 10) {
    if (has_ended(cred.pid)) {
      printf("teesimd: stopped the daemon (pid %d) on %s\n", static_cast<int>(cred.pid), socket_path.c_str());
      return 0;
    }
    timespec nap = {0, 10 * 1000000};
    nanosleep(&nap, nullptr);
  }
  fprintf(stderr, "teesimd: the daemon (pid %d) on %s has not stopped after %d s\n", static_cast<int>(cred.pid),
          socket_path.c_str(), kStopWaitMs / 1000);
  return 1;
}

}  // namespace teesimd
