// teesim-run: a private teesim daemon around one command.
//
//   teesim-run [options] -- COMMAND [ARG...]
//
// Starts teesimd in the foreground on a temporary socket, storage directory
// and log (each may be given instead), waits until it accepts connections,
// runs COMMAND with TEESIM_SOCKET and TEESIM_LOG set, stops the daemon (its
// TA processes end with it), removes the temporary files and exits with
// COMMAND's status, 128 + signal number when COMMAND was killed. Failures of
// teesim-run itself exit 125.

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Both spawn calls pass environ as it stands at that moment. The daemon starts before main calls
// setenv, so only COMMAND sees the values set there.
extern char **environ;

namespace {

constexpr int kToolFailure = 125;
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 10000;

const char kUsage[] =
    "usage: teesim-run [options] -- COMMAND [ARG...]\n"
    "  --socket PATH       daemon socket (default: a temporary one)\n"
    "  --ta-dir DIR        TA directory (default: the daemon's: $TEESIM_TA_DIR, else\n"
    "                      the TA directory of the daemon's installation)\n"
    "  --storage-dir DIR   storage directory (default: a temporary one)\n"
    "  --log FILE          daemon log (default: a temporary file)\n"
    "  --keep-log          keep the temporary log and print its path\n"
    "  --daemon PATH       teesimd to run (default: the one beside teesim-run)\n"
    "  --help              this text\n";

// Pid of the running COMMAND, or 0 when there is none to signal. main sets it after the spawn and
// clears it once the child is reaped, so a later signal cannot reach a reused pid.
volatile sig_atomic_t command_pid = 0;

// Passes a signal on to COMMAND while teesim-run lives on to clean up. The test matters because
// kill with pid 0 would signal the caller's whole process group.
void forward_signal(int sig) {
  if (command_pid > 0) kill(command_pid, sig);
}

// Monotonic, so setting the wall clock cannot stretch or cut a deadline. 5 s and 250000000 ns give
// 5250.
int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ms must stay below 1000: tv_sec is fixed at 0 and nanosleep rejects a tv_nsec of a full second
// or more. A signal may end the nap early, which the polling loops tolerate.
void nap_ms(long ms) {
  timespec t = {0, ms * 1000000};
  nanosleep(&t, nullptr);
}

// Returns the child's pid, or -1 after printing the reason. The argv pointers borrow the strings
// in args, which outlive the call.
pid_t spawn(const std::vector<std::string> &args, bool search_path) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // Only COMMAND is looked up in PATH; the daemon's path is taken as it is. Both calls return the
  // error number itself, so rc goes to strerror, not errno.
  int rc = search_path ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                       : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    fprintf(stderr, "teesim-run: cannot run %s: %s\n", argv[0], strerror(rc));
    return -1;
  }
  return pid;
}

// Probes by connecting and closing at once, since a socket file can exist before anyone listens on
// it.
bool accepts(const std::string &socket_path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its NUL must both fit: with Linux's 108-byte sun_path, 107 characters pass and
  // 108 do not.
  if (socket_path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Waits for the daemon to accept connections; false when it ended (then
// *ended is set) or took too long.
bool wait_ready(pid_t daemon, const std::string &socket_path, bool *ended) {
  int64_t deadline = now_ms() + kStartTimeoutMs;
  while (now_ms() < deadline) {
    if (accepts(socket_path)) return true;
    // This call reaps a daemon that has ended. *ended then keeps main from signalling a pid that
    // is no longer its child.
    if (waitpid(daemon, nullptr, WNOHANG) == daemon) {
      *ended = true;
      return false;
    }
    nap_ms(2);
  }
  return false;
}

// Asks with SIGTERM, polls for up to kStopTimeoutMs, then kills. The daemon must not have been
// reaped yet.
void stop_daemon(pid_t daemon) {
  kill(daemon, SIGTERM);
  int64_t deadline = now_ms() + kStopTimeoutMs;
  while (now_ms() < deadline) {
    pid_t r = waitpid(daemon, nullptr, WNOHANG);
    // 0 means still running; an error other than EINTR means there is no child left to wait for.
    if (r == daemon || (r < 0 && errno != EINTR)) return;
    nap_ms(2);
  }
  kill(daemon, SIGKILL);
  waitpid(daemon, nullptr, 0);
}

// Turns the way a child ended into an exit status: exit 3 gives 3, death by SIGTERM (15) gives
// 143. EINTR is retried so that a forwarded signal does not end the wait before COMMAND does.
int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return kToolFailure;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kToolFailure;
}

// For /opt/bin/teesim-run and "teesimd" this gives /opt/bin/teesimd. If the link cannot be read,
// the bare name comes back.
std::string beside_self(const char *name) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(name) : (self.parent_path() / name).string();
}

}  // namespace

int main(int argc, char **argv) {
  std::string socket_path, ta_dir, storage_dir, log_path, daemon_path;
  bool keep_log = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--keep-log") {
      keep_log = true;
      continue;
    }
    std::string *target = a == "--socket"        ? &socket_path
                          : a == "--ta-dir"      ? &ta_dir
                          : a == "--storage-dir" ? &storage_dir
                          : a == "--log"         ? &log_path
                          : a == "--daemon"      ? &daemon_path
                                                 : nullptr;
    if (!target || i + 1 >= argc) {
      fprintf(stderr, "teesim-run: bad option '%s'\n%s", argv[i], kUsage);
      return kToolFailure;
    }
    *target = argv[++i];
  }
  if (i >= argc) {
    fputs(kUsage, stderr);
    return kToolFailure;
  }
  std::vector<std::string> command(argv + i, argv + argc);

  const char *tmp_root = getenv("TMPDIR");
  std::string tmpl = std::string(tmp_root && *tmp_root ? tmp_root : "/tmp") + "/teesim-run.XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    fprintf(stderr, "teesim-run: cannot create a temporary directory: %s\n", strerror(errno));
    return kToolFailure;
  }
  const std::filesystem::path tmp = tmpl;
  bool temporary_log = log_path.empty();
  if (socket_path.empty()) socket_path = (tmp / "teesim.sock").string();
  if (storage_dir.empty()) storage_dir = (tmp / "storage").string();
  if (log_path.empty()) log_path = (tmp / "teesimd.log").string();
  if (daemon_path.empty()) daemon_path = beside_self("teesimd");

  int status = kToolFailure;
  std::vector<std::string> daemon_args = {daemon_path,     "--foreground", "--socket", socket_path,
                                          "--storage-dir", storage_dir,    "--log",    log_path};
  // Without --ta-dir the daemon picks its own default ($TEESIM_TA_DIR, else
  // the TAs installed beside it).
  if (!ta_dir.empty()) daemon_args.insert(daemon_args.end(), {"--ta-dir", ta_dir});
  pid_t daemon = spawn(daemon_args, false);
  bool daemon_ended = daemon <= 0;
  if (daemon > 0 && !wait_ready(daemon, socket_path, &daemon_ended)) {
    fprintf(stderr, "teesim-run: the daemon did not start (see %s)\n", log_path.c_str());
    keep_log = true;
  } else if (daemon > 0) {
    setenv("TEESIM_SOCKET", socket_path.c_str(), 1);
    setenv("TEESIM_LOG", log_path.c_str(), 1);
    signal(SIGINT, forward_signal);
    signal(SIGTERM, forward_signal);
    signal(SIGHUP, forward_signal);
    pid_t child = spawn(command, true);
    if (child > 0) {
      command_pid = child;
      status = wait_status(child);
      command_pid = 0;
    } else {
      status = 127;
    }
  }
  if (!daemon_ended) stop_daemon(daemon);

  std::error_code ec;
  if (temporary_log && keep_log) {
    for (const auto &entry : std::filesystem::directory_iterator(tmp, ec))
      if (entry.path() != std::filesystem::path(log_path)) std::filesystem::remove_all(entry, ec);
    fprintf(stderr, "teesim-run: log kept in %s\n", log_path.c_str());
  } else {
    std::filesystem::remove_all(tmp, ec);
  }
  return status;
}
