// client_identity.h - which program sent each request.
//
// The kernel names the process that sent each frame: its pid and uid ride
// on the bytes (SO_PASSCRED), checked by the kernel when they were sent. The
// program is read from /proc/<pid>/exe, which shows what the process runs
// when the daemon looks, not when it sent: a process could send a request
// and exec another program before the daemon reads. So the daemon reads the
// executable first, then sends a challenge (a fresh random nonce), and the
// path becomes that pid's identity on this connection only when a frame
// from the same pid returns the nonce. That frame was sent after the read,
// by the program the daemon saw or by one it exec'd since; a process that
// exec'd before the read runs a program that never answers, and a process
// that merely holds the socket has another pid. A frame from a pid without
// a confirmed identity is held until its pid confirms one.
//
// A path is given only to a process in the daemon's own user, pid and mount
// namespaces: elsewhere a name may lead to another file, and a process with
// CAP_SYS_ADMIN over its pid namespace may name another as its sender. A
// running binary that lost its last name keeps it, without the kernel's
// " (deleted)".
//
// The connecting process is challenged at once, and libteec answers before
// its first request, so a client that keeps to one process never waits for
// a challenge after that.
#ifndef TEESIMD_CLIENT_IDENTITY_H
#define TEESIMD_CLIENT_IDENTITY_H

#include <stdint.h>

#include "client_frames.h"
#include "sessions.h"
#include "wire.h"

namespace teesimd {

// The process pid (of user uid) with the executable it runs now; path empty
// when unreadable, and for a process outside the daemon's user, pid or mount
// namespace (*foreign then set, when given).
client_peer peer_of(uint32_t pid, uint32_t uid, bool *foreign = nullptr);

class client_identity {
 public:
  // Challenges the connecting process (SO_PEERCRED on fd).
  explicit client_identity(int fd);

  // The identity for a frame from sender: true with *peer set when its pid
  // has confirmed one on this connection, or when the kernel did not name
  // the sender (then pid 0 and no path: nothing to confirm).
  bool peer_for(const teesim::wire_sender &sender, client_peer *peer) const;

  // Reads sender's executable and sends it a challenge; false when the
  // challenge could not be sent.
  bool challenge(const teesim::wire_sender &sender);

  // A kIdentity frame: confirms the open challenge when it comes from the
  // challenged pid with its nonce, and then closes it; any other grants
  // nothing. False when the frame is malformed (not one nonce).
  bool take_answer(const client_frame &f);

  // The last identity confirmed (for closing sessions at the end).
  const client_peer &last() const { return confirmed_; }

 private:
  int fd_;
  bool confirmed_set_ = false;
  client_peer confirmed_{0, 0, {}};
  bool pending_set_ = false;
  client_peer pending_{0, 0, {}};
  uint8_t nonce_[teesim::kWireNonceSize] = {};
};

}  // namespace teesimd

#endif
