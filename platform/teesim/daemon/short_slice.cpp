#include "short_slice.h"

#include <errno.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace teesimd {

namespace {

// struct sched_attr of sched_setattr(2); glibc declares neither.
struct sched_attr_v1 {
  uint32_t size;
  uint32_t sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime;  // for SCHED_OTHER: the slice asked for, in ns
  uint64_t sched_deadline;
  uint64_t sched_period;
};

constexpr uint32_t kSchedOther = 0;
constexpr uint64_t kSliceNs = 100 * 1000;  // the kernel's least

}  // namespace

bool ask_for_short_slice() {
  // The call sets the nice value too: keep the one the daemon was started with.
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, 0);
  if (nice == -1 && errno != 0) return false;
  sched_attr_v1 attr{};
  attr.size = sizeof attr;
  attr.sched_policy = kSchedOther;
  attr.sched_nice = nice;
  attr.sched_runtime = kSliceNs;
  return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace teesimd
