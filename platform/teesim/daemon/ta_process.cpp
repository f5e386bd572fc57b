#include "ta_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

extern char **environ;

namespace teesimd {

namespace {

constexpr int kExitWaitMs = 5000;

// One thread running queued jobs in order.
class worker {
 public:
  void start() {
    std::thread([this] { run(); }).detach();
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
  }

  // Returns once every job posted so far has run.
  void drain() {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
      }
      job();
      {
        std::lock_guard<std::mutex> lock(lock_);
        busy_ = false;
      }
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
};

worker spawner;
worker reaper;

// Every TA process started and not yet reaped: its pid cannot be reused.
std::mutex started_lock;
std::set<pid_t> started;
bool killing = false;  // kill_every_ta_process has run

// The child gets its socket as fd 3; its channel's memory waits in that
// socket (channel.h: a descriptor a process holds from its exec on is in a
// dumpable process until it makes itself otherwise).
pid_t spawn_now(const std::string &path, int child_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  posix_spawn_file_actions_adddup2(&actions, child_fd, 3);
  std::string parent = std::to_string(getpid());
  char *argv[] = {const_cast<char *>(path.c_str()), const_cast<char *>("--serve"),      const_cast<char *>("3"),
                  const_cast<char *>("--parent"),   const_cast<char *>(parent.c_str()), nullptr};
  // The daemon blocks its stop signals and ignores SIGPIPE; a TA starts
  // with neither.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for pid to end, at most timeout_ms; true when it was reaped. A
// process descriptor wakes the wait the moment the process ends; kernels
// without one get short naps.
bool reap_within(pid_t pid, int timeout_ms) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd pfd{pidfd, POLLIN, 0};
    int pr;
    do {
      pr = poll(&pfd, 1, timeout_ms);
    } while (pr < 0 && errno == EINTR);
    close(pidfd);
    if (pr == 0) return false;
  }
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (now_ms() >= deadline) return false;
    struct timespec nap = {0, 2 * 1000 * 1000};
    nanosleep(&nap, nullptr);
  }
}

void reap(pid_t pid) {
  bool kill_now;
  {
    std::lock_guard<std::mutex> lock(started_lock);
    kill_now = killing;
  }
  if (kill_now || !reap_within(pid, kExitWaitMs)) {
    kill(pid, SIGKILL);
    if (!reap_within(pid, kExitWaitMs)) return;  // kept listed: its pid is still ours
  }
  std::lock_guard<std::mutex> lock(started_lock);
  started.erase(pid);
}

}  // namespace

bool read_binary_id(const std::string &path, binary_id *out) {
  struct stat st;
  if (access(path.c_str(), X_OK) != 0 || stat(path.c_str(), &st) != 0) return false;
  *out = binary_id{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return true;
}

bool same_binary(const binary_id &a, const binary_id &b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec;
}

namespace {

// Starts the process from the calling thread: the spawner's alone.
// fd moved to a number of 4 or more, so that the child's dup2 onto 3
// neither clobbers it nor keeps close-on-exec set on it; -1 on failure.
int above_three(int fd) {
  if (fd < 0 || fd >= 4) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 4);
  close(fd);
  return moved;
}

bool spawn_here(const std::string &path, const binary_id &binary, ta_process *out) {
  *out = ta_process{};
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  teesim::channel channel;
  int memfd = -1;
  if (!channel_create(&channel, pair[0], "teesim-channel", &memfd)) {
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  // The memory goes into the socket before the process exists: it takes
  // it out once it is no longer dumpable.
  bool handed = teesim::wire_send_fds(pair[0], teesim::kTaChannel, nullptr, 0, &memfd, 1);
  close(memfd);  // the mapping stays
  int child_fd = above_three(pair[1]);
  pid_t pid = -1;
  {
    // Listed before another thread can kill every one.
    std::lock_guard<std::mutex> lock(started_lock);
    if (!killing && handed && child_fd >= 0) pid = spawn_now(path, child_fd);
    if (pid > 0) started.insert(pid);
  }
  if (child_fd >= 0) close(child_fd);
  if (pid < 0) {
    channel_unmap(&channel);
    close(pair[0]);
    return false;
  }
  *out = ta_process{pid, pair[0], binary, channel};
  return true;
}

}  // namespace

bool spawn_ta_process(const std::string &path, const binary_id &binary, ta_process *out) {
  std::promise<bool> started;
  std::future<bool> done = started.get_future();
  spawner.post([&] { started.set_value(spawn_here(path, binary, out)); });
  return done.get();
}

void spawn_ta_process_later(const std::string &path, const binary_id &binary, std::function<void(ta_process *)> then) {
  spawner.post([path, binary, then = std::move(then)] {
    ta_process p;
    spawn_here(path, binary, &p);
    then(&p);
  });
}

void let_go(ta_process *p, std::function<void()> then) {
  // Unmapping the channel waits until every CPU running a daemon thread has
  // dropped its view of the pages: the reaper does it, with the closing and
  // the reaping, so that whoever lets a process go (a session closing) does
  // not wait for that.
  teesim::channel channel = p->channel;
  int fd = p->fd;
  pid_t pid = p->pid;
  *p = ta_process{};
  if (!channel.shared && fd < 0 && pid <= 0 && !then) return;
  reaper.post([channel, fd, pid, then = std::move(then)]() mutable {
    channel_unmap(&channel);
    // The process reads the end of the stream (a ready one then exits
    // unused) and the socket closes once it is gone: a socket closed while
    // bytes of the process wait unread in it (a ready one's announcement)
    // would end its stream with a reset, not an end.
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
    if (pid > 0) reap(pid);
    if (fd >= 0) close(fd);
    if (then) then();
  });
}

void kill_and_let_go(ta_process *p) {
  if (p->pid > 0) kill(p->pid, SIGKILL);
  let_go(p);
}

bool process_running(pid_t pid) {
  // Neither reaps it nor takes the news of its stop from anyone else.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

size_t kill_every_ta_process() {
  std::lock_guard<std::mutex> lock(started_lock);
  killing = true;
  for (pid_t pid : started) kill(pid, SIGKILL);
  return started.size();
}

void wait_for_process_threads() {
  spawner.drain();
  reaper.drain();
}

void start_process_threads() {
  spawner.start();
  reaper.start();
}

}  // namespace teesimd
