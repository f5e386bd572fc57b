// ta_process.h - TA processes as the operating system sees them: started on
// one long-lived thread, connected by a socket, and reaped in the
// background once they are let go.
#ifndef TEESIMD_TA_PROCESS_H
#define TEESIMD_TA_PROCESS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "channel.h"

namespace teesimd {

// Which file a process was started from: a TA binary replaced or touched
// on disk no longer matches the processes started from the old one.
struct binary_id {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
};

// The binary at path, when it is executable.
bool read_binary_id(const std::string &path, binary_id *out);
bool same_binary(const binary_id &a, const binary_id &b);

// A started TA process, the daemon's end of its socket, and the channel
// its requests travel through once its instance is created.
struct ta_process {
  pid_t pid = -1;
  int fd = -1;
  binary_id binary;
  teesim::channel channel{nullptr, -1};
};

// Starts path as a TA process serving the daemon on a new socket (on the
// spawner thread, and waits for it). False when the process could not start.
bool spawn_ta_process(const std::string &path, const binary_id &binary, ta_process *out);

// Starts the process as above without waiting: then runs on the spawner
// thread with the process (pid -1 when it could not start), and owns it.
void spawn_ta_process_later(const std::string &path, const binary_id &binary, std::function<void(ta_process *)> then);

// Leaves the process to the reaper, which unmaps the channel, shuts the
// connection down, waits a few seconds for the process to exit (then kills
// it), closes the connection and then runs `then` when given. Clears *p at
// once.
void let_go(ta_process *p, std::function<void()> then = nullptr);

// As let_go, the process killed first: it is stopped, hung or broke the
// protocol, and waiting for it to exit would only hold the reaper up.
void kill_and_let_go(ta_process *p);

// True while the process runs: it has neither ended nor been stopped (by a
// signal or a tracer). A process that is no longer running cannot answer.
bool process_running(pid_t pid);

// Kills every TA process not yet reaped, and from then on starts no more
// and kills each one let go at once (a stopping daemon whose TAs did not
// end in time). Returns how many it killed.
size_t kill_every_ta_process();

// Waits until every start queued with spawn_ta_process_later has run and every process
// let go has been reaped (the daemon is stopping).
void wait_for_process_threads();

// Starts the spawner and the reaper. Must run before any TA process starts:
// a TA process's death signal follows the thread that created it, so that
// thread lives as long as the daemon. TA processes write their standard
// output and error where the daemon writes its own (fd 2).
void start_process_threads();

}  // namespace teesimd

#endif
