#include "client_identity.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace teesimd {

using namespace teesim;

client_peer peer_of(uint32_t pid, uint32_t uid) {
  client_peer peer{pid, uid, {}};
  if (pid == 0) return peer;
  char link[64];
  snprintf(link, sizeof link, "/proc/%u/exe", pid);
  char path[PATH_MAX];
  ssize_t n = readlink(link, path, sizeof path);
  if (n > 0 && static_cast<size_t>(n) < sizeof path) peer.path.assign(path, static_cast<size_t>(n));
  return peer;
}

client_identity::client_identity(int fd) : fd_(fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid > 0)
    challenge(wire_sender{static_cast<uint32_t>(cred.pid), cred.uid, true});
}

bool client_identity::peer_for(const wire_sender &sender, client_peer *peer) const {
  if (!sender.known) {
    *peer = client_peer{0, sender.uid, {}};
    return true;
  }
  if (!confirmed_set_ || confirmed_.pid != sender.pid || confirmed_.uid != sender.uid) return false;
  *peer = confirmed_;
  return true;
}

bool client_identity::challenge(const wire_sender &sender) {
  // Read before the nonce goes out: only a frame sent after it can confirm.
  pending_ = peer_of(sender.pid, sender.uid);
  pending_set_ = getrandom(nonce_, sizeof nonce_, 0) == static_cast<ssize_t>(sizeof nonce_);
  return pending_set_ && wire_send(fd_, kChallenge, nonce_, sizeof nonce_);
}

bool client_identity::take_answer(const client_frame &f) {
  if (f.payload.size() != sizeof nonce_) return false;
  if (!pending_set_ || !f.sender.known || f.sender.pid != pending_.pid || f.sender.uid != pending_.uid)
    return true;
  uint8_t diff = 0;  // the nonce's bytes are compared without an early exit
  for (size_t i = 0; i < sizeof nonce_; ++i) diff |= static_cast<uint8_t>(f.payload[i] ^ nonce_[i]);
  if (diff) return true;
  confirmed_ = pending_;
  confirmed_set_ = true;
  pending_set_ = false;
  return true;
}

}  // namespace teesimd
