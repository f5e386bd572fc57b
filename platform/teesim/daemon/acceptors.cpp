#include "acceptors.h"

#include <errno.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "connection.h"
#include "log_line.h"

namespace teesimd {

namespace {

// Threads kept waiting between connections: enough for a burst of
// connections to find one each without a start, few enough to hold
// little memory.
constexpr int kMaxWaiting = 4;

std::mutex lock;
int listening = -1;
std::string tas;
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

// A failure that leaves the connection waiting (descriptors or memory
// short): a short nap, rather than spinning on it.
void nap_after(int err) {
  if (err != EMFILE && err != ENFILE && err != ENOBUFS && err != ENOMEM) return;
  timespec nap = {0, 1000 * 1000};
  nanosleep(&nap, nullptr);
}

// True, and the calling thread counted as waiting no more, when the daemon
// stops; lock held.
bool stopped_waiting() {
  if (!stopping) return false;
  --waiting;
  return true;
}

// Takes the next connection: false when the daemon stops.
bool next_connection(int *fd) {
  for (;;) {
    int got = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (got < 0) {
      int err = errno;
      {
        std::lock_guard<std::mutex> held(lock);
        if (stopped_waiting()) return false;
      }
      nap_after(err);
      continue;
    }
    std::lock_guard<std::mutex> held(lock);
    if (stopped_waiting()) {
      close(got);
      return false;
    }
    if (serving >= kMaxConnections) {
      teesim_log_line("teesimd: too many connections; one refused");
      close(got);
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
    serve_connection(fd, tas);
    std::lock_guard<std::mutex> held(lock);
    --serving;
    if (stopping || waiting >= kMaxWaiting) return;
    ++waiting;
  }
}

}  // namespace

bool start_acceptors(int listen_fd, const std::string &ta_dir) {
  std::lock_guard<std::mutex> held(lock);
  listening = listen_fd;
  tas = ta_dir;
  return start_one();
}

void stop_acceptors() {
  std::lock_guard<std::mutex> held(lock);
  stopping = true;
  // Every thread in accept(2) returns, with EINVAL.
  shutdown(listening, SHUT_RDWR);
}

}  // namespace teesimd
