// acceptors.h - the threads that take client connections.
//
// Each waits in accept(2) on the listening socket and serves the connection
// it gets itself, so that a new connection waits for no thread to start and
// no other thread to wake. Whenever a connection takes the last waiting
// thread, another is started; a thread done with its connection waits for
// the next one, unless enough already wait, and then it ends. At most
// kMaxConnections are served at once; one more is refused (logged, closed).
#ifndef TEESIMD_ACCEPTORS_H
#define TEESIMD_ACCEPTORS_H

#include <string>

namespace teesimd {

constexpr int kMaxConnections = 1024;

// Starts the first threads on listen_fd (a listening socket). Threads
// inherit the caller's signal mask. False when none could start.
bool start_acceptors(int listen_fd, const std::string &ta_dir);

// Wakes the waiting threads and has them end; threads serving a connection
// go on until it ends. listen_fd stays open (a thread about to wait must
// find it there, not a descriptor reused for something else).
void stop_acceptors();

}  // namespace teesimd

#endif
