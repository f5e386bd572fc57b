// teesimd: the simulated trusted OS. Listens on a Unix socket, starts TA
// processes on demand, routes requests, applies OP-TEE's session policy.
// One thread per client connection (acceptors.h); one thread starts every TA
// process and one reaps them.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "acceptors.h"
#include "log_line.h"
#include "options.h"
#include "sessions.h"
#include "short_slice.h"
#include "stop.h"
#include "ta_instance.h"
#include "ta_process.h"

namespace {

using namespace teesimd;

bool fill_address(const std::string &path, sockaddr_un *addr) {
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Binds the socket, replacing a stale file but never a live daemon's socket.
int listen_on(const std::string &path) {
  sockaddr_un addr;
  if (!fill_address(path, &addr)) {
    fprintf(stderr, "teesimd: socket path too long: %s\n", path.c_str());
    return -1;
  }
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  if (probe >= 0) close(probe);
  if (live) {
    fprintf(stderr, "teesimd: a daemon already listens on %s\n", path.c_str());
    return -1;
  }
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  mode_t old = umask(0177);  // the socket is its owner's alone
  // Credentials on every byte, from the first: bytes a client sends before
  // its connection is accepted carry them too.
  int on = 1;
  bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0 &&
            bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && listen(fd, 128) == 0;
  umask(old);
  if (!ok) {
    fprintf(stderr, "teesimd: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool prepare_storage(const std::string &dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || chmod(dir.c_str(), 0700) != 0) {
    fprintf(stderr, "teesimd: cannot use storage directory %s\n", dir.c_str());
    return false;
  }
  std::string absolute = std::filesystem::absolute(dir, ec).string();
  setenv("TEESIM_STORAGE_DIR", ec ? dir.c_str() : absolute.c_str(), 1);
  return true;
}

// What the daemon's processes read from the environment to keep the log
// bounded (log_rotation.h) and to drop TA trace lines above the kept level.
void export_log_settings(const options &opt) {
  if (opt.log_path.empty() || opt.log_max == 0) {
    unsetenv("TEESIM_LOG");
    unsetenv("TEESIM_LOG_MAX");
  } else {
    setenv("TEESIM_LOG", opt.log_path.c_str(), 1);
    setenv("TEESIM_LOG_MAX", std::to_string(opt.log_max).c_str(), 1);
  }
  setenv("TEESIM_TA_TRACE_LEVEL", std::to_string(opt.ta_trace_level).c_str(), 1);
}

// The storage TA reads its per-owner limits from its environment.
void export_owner_limits(const options &opt) {
  if (opt.owner_objects != 0) setenv("TEESIM_STORAGE_OWNER_OBJECTS", std::to_string(opt.owner_objects).c_str(), 1);
  if (opt.owner_bytes != 0) setenv("TEESIM_STORAGE_OWNER_BYTES", std::to_string(opt.owner_bytes).c_str(), 1);
}

// Points fd 2 (the daemon's lines and every TA's) at the log file.
bool open_log(const std::string &path) {
  if (path.empty()) return true;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    fprintf(stderr, "teesimd: cannot open log %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  dup2(fd, 2);
  close(fd);
  return true;
}

// The socket's credentials name the process that last called listen, and
// `teesimd --stop` finds the daemon through them: the child listens again in
// its own name, and the parent exits only then, so that whoever started the
// daemon finds the detached one there and not the parent that is gone.
void detach(int listen_fd) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    perror("teesimd: pipe");
    _exit(1);
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("teesimd: fork");
    _exit(1);
  }
  if (pid > 0) {
    close(ready[1]);
    char c;
    while (read(ready[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(0);  // the socket listens in the child's name: the caller may connect
  }
  close(ready[0]);
  listen(listen_fd, 128);
  close(ready[1]);
  setsid();
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    close(null_fd);
  }
  if (chdir("/") != 0) _exit(1);
}

// Descriptors the daemon may need at once: two for each connection (its
// socket and its area's) and a few for each TA instance and ready process,
// with room to spare.
constexpr rlim_t kDescriptorsWanted = 4096;

// Raises the soft limit on open files towards kDescriptorsWanted, as far as
// the hard limit allows: the usual soft limit of 1024 is below what
// kMaxConnections connections need. A connection beyond what is left is
// refused at once (acceptors.h).
void raise_descriptor_limit() {
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= kDescriptorsWanted) return;
  lim.rlim_cur = lim.rlim_max == RLIM_INFINITY || lim.rlim_max > kDescriptorsWanted ? kDescriptorsWanted : lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
}

// Returns when a stop signal arrives on signal_fd.
void wait_for_stop(int signal_fd) {
  pollfd pfd{signal_fd, POLLIN, 0};
  while (poll(&pfd, 1, -1) < 0 && errno == EINTR) {
  }
}

// The TAs get timeout_ms to finish what they do and end their instances;
// past it, whatever they do, they are killed and the stop goes on without
// them. Without a thread to wait, they are killed at once.
void bound_the_stop(int timeout_ms) {
  auto kill_the_rest = [] {
    if (size_t killed = kill_every_ta_process())
      teesim_log_line("teesimd: %zu TA process(es) still running at the stop bound killed", killed);
  };
  try {
    std::thread([timeout_ms, kill_the_rest] {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
      kill_the_rest();
    }).detach();
  } catch (const std::exception &) {
    kill_the_rest();
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Not dumpable for its whole life: no other process of the user reaches
  // the daemon's descriptors (the channels' and areas' memory, channel.h),
  // its memory (requests in flight) or its environment through /proc, nor
  // attaches to it; nor is it core-dumped.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  options opt;
  switch (parse_options(argc, argv, &opt)) {
    case parse_outcome::help_shown: return 0;
    case parse_outcome::usage_error: return 2;
    case parse_outcome::run: break;
  }
  signal(SIGPIPE, SIG_IGN);
  raise_descriptor_limit();
  // Before any thread or TA process starts: they inherit it.
  ask_for_short_slice();
  // A detached daemon works from "/": keep every path it uses later absolute.
  std::error_code ec;
  opt.ta_dir = std::filesystem::absolute(opt.ta_dir, ec).string();
  opt.socket_path = std::filesystem::absolute(opt.socket_path, ec).string();
  if (opt.stop) return stop_daemon(opt.socket_path);
  if (!opt.log_path.empty()) opt.log_path = std::filesystem::absolute(opt.log_path, ec).string();
  export_log_settings(opt);
  if (!prepare_storage(opt.storage_dir)) return 1;
  export_owner_limits(opt);
  int listen_fd = listen_on(opt.socket_path);
  if (listen_fd < 0) return 1;
  if (!open_log(opt.log_path)) return 1;
  if (!opt.foreground) detach(listen_fd);

  // Signals that stop the daemon arrive through a descriptor, in every
  // thread blocked, so a stop is handled in one place.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  int signal_fd = signalfd(-1, &stop, SFD_CLOEXEC);
  start_process_threads();
  set_ta_timeout(opt.ta_timeout_ms);
  teesim_log_line("teesimd: listening on %s, TAs from %s, storage in %s", opt.socket_path.c_str(), opt.ta_dir.c_str(),
                  getenv("TEESIM_STORAGE_DIR"));
  if (!start_acceptors(listen_fd, opt.ta_dir, opt.idle_timeout_ms)) {
    teesim_log_line("teesimd: cannot start a thread to take connections");
    unlink(opt.socket_path.c_str());
    _exit(1);
  }
  wait_for_stop(signal_fd);

  stop_acceptors();
  unlink(opt.socket_path.c_str());
  bound_the_stop(opt.stop_timeout_ms);
  end_all_instances();
  teesim_log_line("teesimd: stopped");
  // Connection threads may still be running: leave without running
  // destructors under them.
  _exit(0);
}
