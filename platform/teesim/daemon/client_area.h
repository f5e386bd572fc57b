// client_area.h - a client process's own channel (channel.h) to the daemon,
// for its invocations.
//
// A process that invokes more than once asks for an area (kOpenArea): the
// daemon makes a channel and hands its memory and its socket to the process
// over the connection (kArea). The process then writes its invocations into
// the area and reads the answers there, and while both sides are prompt no
// system call is made.
//
// Whose requests: an area is given only to a process whose identity the
// daemon has confirmed (client_identity.h), and every request found in it
// carries that identity. Nobody else reaches the memory: no other process
// can open it (channel.h), libteec closes its descriptor once mapped and
// keeps the mapping out of child processes, which use the connection's
// socket and are challenged for their own identity. A program that kept the
// descriptor and passed it on would only lend its own identity, as it could
// by relaying requests.
//
// What a client writes is not trusted: each request is copied out of the
// area once, before anything in it is checked, and held to the bounds and
// the frame budget of a frame read from the socket.
#ifndef TEESIMD_CLIENT_AREA_H
#define TEESIMD_CLIENT_AREA_H

#include <stdint.h>
#include <sys/uio.h>

#include "channel.h"
#include "client_frames.h"
#include "sessions.h"

namespace teesimd {

class client_area {
 public:
  client_area() = default;
  ~client_area();
  client_area(const client_area &) = delete;
  client_area &operator=(const client_area &) = delete;

  // Makes the area for owner and sends it on fd (kArea with the result).
  // False when the answer could not be sent. An area that could not be made
  // (TEEC_ERROR_OUT_OF_MEMORY) or a second one (TEEC_ERROR_BUSY) is
  // answered with the failure and changes nothing.
  bool open(int fd, const client_peer &owner);
  bool is_open() const { return ch_.shared != nullptr; }
  // Lets the area go (its process ended); the connection goes on.
  void close();
  const client_peer &owner() const { return owner_; }

  enum class event { request, socket, ended, quiet };
  // Waits for a request in the area, or for input on fd (frames from the
  // socket), or for the end of the area's process (every copy of its side
  // of the area's socket closed), at most timeout_ms (< 0: forever; past
  // it: quiet).
  event wait(int fd, int timeout_ms);

  // Copies the request out of the area into *f: header checked, payload
  // charged to the frame budget. False with *why when it is malformed.
  bool take_request(client_frame *f, const char **why);

  // Writes an answer frame into the area and gives the turn back; false
  // when it is over the bound.
  bool answer(uint16_t kind, const iovec *parts, size_t n);

 private:
  teesim::channel ch_{nullptr, -1};
  client_peer owner_{0, 0, {}};
  size_t answer_size_ = 0;  // the last answer written, for wiping
};

}  // namespace teesimd

#endif
