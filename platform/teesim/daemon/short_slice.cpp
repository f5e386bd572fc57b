#include "short_slice.h"

#include <errno.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace teesimd {

namespace {

constexpr uint32_t kSchedOther = 0;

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
  attr.sched_runtime = kShortSliceNs;
  return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace teesimd
