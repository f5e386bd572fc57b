// stop.h - `teesimd --stop`: ends the daemon that listens on a socket.
#ifndef TEESIMD_STOP_H
#define TEESIMD_STOP_H

#include <string>

namespace teesimd {

// Finds the daemon listening on socket_path from the socket's credentials
// (the kernel's record of the process that listens), sends it SIGTERM and
// waits until it has ended (at most 30 s). Returns the exit status for
// teesimd: 0 stopped, 1 no daemon there, not the user's, or still running;
// each failure with a line on stderr.
int stop_daemon(const std::string &socket_path);

}  // namespace teesimd

#endif
