// connection.h - one client connection of teesimd.
#ifndef TEESIMD_CONNECTION_H
#define TEESIMD_CONNECTION_H

#include <string>

namespace teesimd {

// Serves the client on fd until it disconnects or sends a frame that is
// malformed or late (which is logged), then closes the sessions it left open
// and fd. Never throws. Frames are read as client_frames.h describes; an
// answer the client does not take within kFrameDeadlineMs ends the
// connection. A connection that holds no session and sends nothing for
// idle_ms (< 0: never) is closed too, so that idle connections do not keep
// the daemon's descriptors; libteec connects again for a context that holds
// no session.
void serve_connection(int fd, const std::string &ta_dir, int idle_ms);

}  // namespace teesimd

#endif
