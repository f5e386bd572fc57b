#include "acceptors.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include <tee_client_api.h>

#include "connection.h"
#include "log_line.h"
#include "wire.h"

namespace teesimd {

namespace {

// Threads kept waiting between connections: enough for a burst of
// connections to find one each without a start, few enough to hold
// little memory.
constexpr int kMaxWaiting = 4;

std::mutex lock;
int listening = -1;
std::string tas;
int idle_limit_ms = -1;
int waiting = 0;  // threads in accept(2) or about to be
int serving = 0;  // connections being served
bool stopping = false;

void run_acceptor();

// Starts one more waiting thread; lock held.
bool start_one() {
  try {
    std::thread(run_acceptor).detach();
  } catch (const std::exception &) {
    return false;
  }
  ++waiting;
  return true;
}

// The descriptor given up to refuse a connection when none is left.
std::mutex spare_lock;
int spare = -1;  // guarded by spare_lock

// Tells the client of fd that the daemon cannot take it, and closes fd.
void refuse(int fd, const char *why) {
  teesim_log_line("teesimd: %s; one connection refused", why);
  const uint32_t busy = TEEC_ERROR_BUSY;
  // A fresh socket's buffer takes the frame without waiting.
  teesim::wire_send(fd, teesim::kRefused, reinterpret_cast<const uint8_t *>(&busy), sizeof busy);
  close(fd);
}

// A short pause, rather than spinning on a failure that lasts.
void nap() {
  timespec pause = {0, 1000 * 1000};
  nanosleep(&pause, nullptr);
}

// No descriptor was left for a connection: refuses the next waiting one
// with the spare descriptor, then takes the spare back. Naps when none was
// refused: the spare was lost to another thread meanwhile, or another
// thread took the connection.
void refuse_for_want_of_descriptors() {
  std::lock_guard<std::mutex> held(spare_lock);
  if (spare >= 0) close(spare);
  int got = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  if (got >= 0) refuse(got, "no descriptor left for a connection");
  spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (got < 0) nap();
}

// A failure that leaves the connection waiting: descriptors short, refused
// at once; memory short, a nap.
void after_failure(int err) {
  if (err == EMFILE || err == ENFILE) refuse_for_want_of_descriptors();
  if (err == ENOBUFS || err == ENOMEM) nap();
}

// Waits until a connection waits to be accepted, or the socket is shut down.
void wait_for_connection() {
  pollfd pfd{listening, POLLIN, 0};
  while (poll(&pfd, 1, -1) < 0 && errno == EINTR) {
  }
}

// True, and the calling thread counted as waiting no more, when the daemon
// stops; lock held.
bool stopped_waiting() {
  if (!stopping) return false;
  --waiting;
  return true;
}

// Takes the next connection: false when the daemon stops. The listening
// socket does not block, so that a refusal never waits in accept(2) for a
// connection another thread took; the wait is in poll(2).
bool next_connection(int *fd) {
  for (;;) {
    wait_for_connection();
    int got = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (got < 0) {
      int err = errno;
      {
        std::lock_guard<std::mutex> held(lock);
        if (stopped_waiting()) return false;
      }
      after_failure(err);
      continue;
    }
    std::lock_guard<std::mutex> held(lock);
    if (stopped_waiting()) {
      close(got);
      return false;
    }
    if (serving >= kMaxConnections) {
      refuse(got, "too many connections");
      continue;
    }
    --waiting;
    ++serving;
    // A thread that cannot start leaves the next connection to the first
    // thread done with its own.
    if (waiting == 0) start_one();
    *fd = got;
    return true;
  }
}

void run_acceptor() {
  int fd;
  while (next_connection(&fd)) {
    serve_connection(fd, tas, idle_limit_ms);
    std::lock_guard<std::mutex> held(lock);
    --serving;
    if (stopping || waiting >= kMaxWaiting) return;
    ++waiting;
  }
}

}  // namespace

bool start_acceptors(int listen_fd, const std::string &ta_dir, int idle_ms) {
  {
    std::lock_guard<std::mutex> held(spare_lock);
    spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  std::lock_guard<std::mutex> held(lock);
  listening = listen_fd;
  tas = ta_dir;
  idle_limit_ms = idle_ms;
  fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  return start_one();
}

void stop_acceptors() {
  std::lock_guard<std::mutex> held(lock);
  stopping = true;
  // Every thread in poll(2) wakes, and accept(2) fails with EINVAL.
  shutdown(listening, SHUT_RDWR);
}

}  // namespace teesimd
