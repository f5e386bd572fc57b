#include "private_daemon.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

bool accepts_connections(const std::string &path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

PrivateDaemon::PrivateDaemon(std::string storage_dir) {
  char tmpl[] = "/tmp/storage-daemon-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) work_ = tmpl;
  storage_ = storage_dir.empty() ? work_ + "/storage" : storage_dir;
  socket_ = work_ + "/teesim.sock";
  log_ = work_ + "/teesimd.log";
}

PrivateDaemon::~PrivateDaemon() {
  stop();
  std::error_code ec;
  std::filesystem::remove_all(work_, ec);
}

bool PrivateDaemon::start(const std::vector<std::string> &env, const std::vector<std::string> &options) {
  std::vector<std::string> args = {TEESIMD_PATH,    "--socket", socket_, "--ta-dir", TA_DIR,
                                   "--storage-dir", storage_,   "--log", log_,       "--foreground"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
    execv(TEESIMD_PATH, argv.data());
    _exit(127);
  }
  if (pid_ < 0) return false;
  setenv("TEESIM_SOCKET", socket_.c_str(), 1);
  // Readiness, not timing: wait (at most about 20 s) for the socket to
  // answer, and give up early if the daemon has exited.
  for (int i = 0; i < 2000; ++i) {
    if (accepts_connections(socket_)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    usleep(10000);
  }
  return false;
}

void PrivateDaemon::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void PrivateDaemon::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string PrivateDaemon::database() const { return storage_ + "/d695037c-ac3d-4b47-aeeb-20ca766a2227/storage.db"; }

std::string PrivateDaemon::log_text() const {
  std::ifstream in(log_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
