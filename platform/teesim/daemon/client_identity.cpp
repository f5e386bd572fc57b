#include "client_identity.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "log_line.h"

namespace teesimd {

using namespace teesim;

namespace {

// A name in another mount namespace may lead to another file than the same
// name in the daemon's, and a process that holds CAP_SYS_ADMIN over its pid
// namespace (as the first process of a user namespace of its own does) may
// name any process of that namespace as the sender of its bytes. So only a
// process in the daemon's own user, pid and mount namespaces gets a path.
constexpr const char *kSharedNamespaces[] = {"user", "pid", "mnt"};

bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool shares_our_namespaces(uint32_t pid) {
  for (const char *ns : kSharedNamespaces) {
    char theirs[64], ours[64];
    snprintf(theirs, sizeof theirs, "/proc/%u/ns/%s", pid, ns);
    snprintf(ours, sizeof ours, "/proc/self/ns/%s", ns);
    if (!same_file(theirs, ours)) return false;
  }
  return true;
}

// The path of the file process pid runs, empty when unreadable. The link is
// opened once, so that the name and the link count are of the same file. The
// kernel names a file that has no name left (its program was upgraded or
// removed while it runs) by its last name and " (deleted)": that file was
// last at that path, so the suffix is dropped. A file that still has a name
// (a link count above 0) keeps its name whole, whatever it ends with.
std::string executable_path(uint32_t pid) {
  char link[64];
  snprintf(link, sizeof link, "/proc/%u/exe", pid);
  const int fd = open(link, O_PATH | O_CLOEXEC);
  if (fd < 0) return {};
  char named[64];
  snprintf(named, sizeof named, "/proc/self/fd/%d", fd);
  struct stat st;
  char path[PATH_MAX];
  const ssize_t n = fstat(fd, &st) == 0 ? readlink(named, path, sizeof path) : -1;
  close(fd);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return {};
  std::string text(path, static_cast<size_t>(n));
  static const std::string kDeleted = " (deleted)";
  if (st.st_nlink == 0 && text.size() > kDeleted.size() &&
      text.compare(text.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    text.resize(text.size() - kDeleted.size());
  return text;
}

client_peer look_at(uint32_t pid, uint32_t uid, bool *foreign) {
  client_peer peer{pid, uid, {}};
  if (foreign != nullptr) *foreign = false;
  peer.path = executable_path(pid);
  // Looked at after the path: a process cannot come back into the daemon's
  // namespaces once it has left them, so one that is in them now was in them
  // when its path was read.
  if (!shares_our_namespaces(pid)) {
    peer.path.clear();
    if (foreign != nullptr) *foreign = true;
  }
  return peer;
}

// libteec makes its process undumpable for the few system calls in which it
// holds an area's descriptor (undumpable_window.h), and /proc then shows its
// executable and namespaces to nobody without CAP_SYS_PTRACE. A look that
// was refused is taken again, every 100 us for at most 20 ms; a process that
// stays undumpable pays that at each challenge.
constexpr int kRefusedLooks = 200;

}  // namespace

client_peer peer_of(uint32_t pid, uint32_t uid, bool *foreign) {
  if (pid == 0) {
    if (foreign != nullptr) *foreign = false;
    return client_peer{pid, uid, {}};
  }
  for (int looks = 1;; ++looks) {
    errno = 0;
    client_peer peer = look_at(pid, uid, foreign);
    bool refused = errno == EACCES || errno == EPERM;
    if (!refused || looks == kRefusedLooks) return peer;
    struct timespec nap = {0, 100 * 1000};
    nanosleep(&nap, nullptr);
  }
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
  bool foreign = false;
  pending_ = peer_of(sender.pid, sender.uid, &foreign);
  if (foreign)
    teesim_log_line("teesimd: pid %u runs in another user, pid or mount namespace: it is served without a path",
                    sender.pid);
  pending_set_ = getrandom(nonce_, sizeof nonce_, 0) == static_cast<ssize_t>(sizeof nonce_);
  return pending_set_ && wire_send(fd_, kChallenge, nonce_, sizeof nonce_);
}

bool client_identity::take_answer(const client_frame &f) {
  if (f.payload.size() != sizeof nonce_) return false;
  if (!pending_set_ || !f.sender.known || f.sender.pid != pending_.pid || f.sender.uid != pending_.uid) return true;
  uint8_t diff = 0;  // the nonce's bytes are compared without an early exit
  for (size_t i = 0; i < sizeof nonce_; ++i) diff |= static_cast<uint8_t>(f.payload[i] ^ nonce_[i]);
  if (diff) return true;
  confirmed_ = pending_;
  confirmed_set_ = true;
  pending_set_ = false;
  return true;
}

}  // namespace teesimd
