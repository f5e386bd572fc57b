// cpu_room.h - whether waiting without sleeping can pay: the peer a waiter
// waits for must be able to run meanwhile.
//
// A wait that spins holds a CPU. When every CPU this process may use is
// taken (a loaded machine: builds, tests, other programs), the spinner holds
// the very CPU its peer waits for, each spell costs the peer its turn, and a
// round trip takes several scheduler periods instead of microseconds. So a
// spell is begun only when fewer tasks are ready to run on the machine than
// there are CPUs this process may run on: then the peer finds a CPU of its
// own. On a single CPU there is never room.
//
// The count of ready tasks is the kernel's own (/proc/loadavg), read at most
// once a millisecond per process, so asking costs a few nanoseconds. No
// exceptions, no standard library: the TA runtime uses this code too.
#ifndef TEESIM_CPU_ROOM_H
#define TEESIM_CPU_ROOM_H

namespace teesim {

// True when a peer may run on a CPU of its own while this thread waits.
bool cpu_room_for_peer();

// Parses the ready tasks out of a /proc/loadavg line ("0.50 0.40 0.30 3/451
// 1234"): the number before the slash, or -1 when the line is not of that
// shape.
long loadavg_ready_tasks(const char *line);

}  // namespace teesim

#endif
