// short_slice.h - asks the scheduler to let teesim's processes run soon
// after they are woken.
//
// A request wakes the daemon and a TA process in turn, and each does a few
// microseconds of work before it sleeps again. On a loaded machine a woken
// task waits for a running one to use up its slice (some milliseconds by
// default) unless it asks for a shorter one: Linux 6.12 and later let a
// task of the normal policy ask for its slice (sched_attr.sched_runtime),
// and a woken task with a shorter slice than the running one takes the CPU
// from it. The work of one request fits in the shortest slice the kernel
// grants (100 us), so the daemon asks for that; its threads and the TA
// processes it starts inherit it. The share of the CPU a task gets does not
// change with its slice, only how soon it gets its turn. An older kernel
// refuses the request, and nothing changes.
#ifndef TEESIMD_SHORT_SLICE_H
#define TEESIMD_SHORT_SLICE_H

#include <stdint.h>

namespace teesimd {

// struct sched_attr of sched_setattr(2) and sched_getattr(2), which glibc
// declares neither of.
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

// The slice asked for: the least the kernel grants.
constexpr uint64_t kShortSliceNs = 100 * 1000;

// Asks for the short slice for the calling thread and what it starts
// afterwards; true when the kernel granted it.
bool ask_for_short_slice();

}  // namespace teesimd

#endif
