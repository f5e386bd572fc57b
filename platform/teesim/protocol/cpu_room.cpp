#include "cpu_room.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "wire.h"

namespace teesim {

namespace {

constexpr int64_t kRecheckNs = 1000 * 1000;

// The CPUs this process may run on: a process pinned to one CPU waits for
// a peer that may have to share it.
long usable_cpus() {
  cpu_set_t set;
  long n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return n < 1 ? 1 : n;
}

// The kernel's count of tasks ready to run now (this one among them), or -1.
long ready_tasks() {
  int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char line[128];
  ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n <= 0) return -1;
  line[n] = '\0';
  return loadavg_ready_tasks(line);
}

}  // namespace

long loadavg_ready_tasks(const char *line) {
  // The fourth field: ready/total.
  int field = 0;
  const char *p = line;
  while (*p && field < 3) {
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
    ++field;
  }
  if (field < 3 || *p < '0' || *p > '9') return -1;
  long ready = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (ready > 100000000) return -1;
    ready = ready * 10 + (*p - '0');
  }
  return *p == '/' ? ready : -1;
}

bool cpu_room_for_peer() {
  // Shared by the threads of a process; a race only reads the file twice.
  static long cpus;           // 0: not asked yet
  static int64_t room_until;  // the last answer holds until then ...
  static bool room;           // ... and was this
  long n = __atomic_load_n(&cpus, __ATOMIC_RELAXED);
  if (n == 0) {
    n = usable_cpus();
    __atomic_store_n(&cpus, n, __ATOMIC_RELAXED);
  }
  if (n < 2) return false;
  int64_t now = wire_now_ns();
  if (now < __atomic_load_n(&room_until, __ATOMIC_ACQUIRE)) return __atomic_load_n(&room, __ATOMIC_RELAXED);
  long ready = ready_tasks();
  // This thread is one of the ready tasks; the peer needs another CPU.
  bool free_cpu = ready >= 0 && ready < n;
  __atomic_store_n(&room, free_cpu, __ATOMIC_RELAXED);
  __atomic_store_n(&room_until, now + kRecheckNs, __ATOMIC_RELEASE);
  return free_cpu;
}

}  // namespace teesim
