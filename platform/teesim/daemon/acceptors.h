// acceptors.h - the threads that take client connections.
//
// Each waits in accept(2) on the listening socket and serves the connection
// it gets itself, so that a new connection waits for no thread to start and
// no other thread to wake. Whenever a connection takes the last waiting
// thread, another is started; a thread done with its connection waits for
// the next one, unless enough already wait, and then it ends. At most
// kMaxConnections are served at once.
//
// A connection the daemon cannot take (kMaxConnections are served, or no
// descriptor is left for it) is refused at once rather than left waiting in
// the listening queue: it gets a kRefused frame with TEEC_ERROR_BUSY, is
// closed, and the refusal is logged. The client's call fails with that
// result and can be tried again later. So that a refusal needs no
// descriptor of its own, one is kept spare and given up for it.
#ifndef TEESIMD_ACCEPTORS_H
#define TEESIMD_ACCEPTORS_H

#include <string>

namespace teesimd {

constexpr int kMaxConnections = 1024;

// Starts the first threads on listen_fd (a listening socket, made
// non-blocking here), serving connections as serve_connection does. Threads
// inherit the caller's signal mask. False when none could start.
bool start_acceptors(int listen_fd, const std::string &ta_dir, int idle_ms);

// Wakes the waiting threads and has them end; threads serving a connection
// go on until it ends. listen_fd stays open (a thread about to wait must
// find it there, not a descriptor reused for something else).
void stop_acceptors();

}  // namespace teesimd

#endif
