#include "channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace teesim {

struct channel_shared {
  uint32_t turn;
  uint32_t asleep;    // channel_side bits of the sides sleeping on the socket
  uint8_t apart[56];  // the frame starts on a cache line of its own
  uint8_t frame[kChannelFrameRoom];
};

namespace {

constexpr uint32_t kNoTurn = kChannelEnded;
constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// The channel's memory, in a process that is not dumpable: no other process
// of the user can follow its /proc/<pid>/fd links, so its mode (0, though
// the owner could change it) is never the only guard.
int private_memfd(const char *name) {
  if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return -1;
  int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd >= 0 && fchmod(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool map_shared(channel *c, int memfd) {
  void *p = mmap(nullptr, sizeof(channel_shared), PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
  if (p == MAP_FAILED) return false;
  c->shared = static_cast<channel_shared *>(p);
  return true;
}

uint32_t other(channel_side me) { return me == kSideCaller ? kSideServer : kSideCaller; }

// Reads and drops wake-up bytes. False at end of stream or on a failure.
bool drain(const channel *c) {
  uint8_t bytes[64];
  for (;;) {
    ssize_t r = recv(c->sock, bytes, sizeof bytes, MSG_DONTWAIT);
    if (r > 0) continue;
    if (r == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

bool channel_create(channel *c, int sock, const char *name, int *memfd) {
  c->shared = nullptr;
  c->sock = sock;
  int fd = private_memfd(name);
  if (fd < 0) return false;
  if (ftruncate(fd, sizeof(channel_shared)) != 0 || fcntl(fd, F_ADD_SEALS, kSeals) != 0 || !map_shared(c, fd)) {
    close(fd);
    return false;
  }
  *memfd = fd;
  return true;
}

bool channel_attach(channel *c, int sock, int memfd) {
  c->shared = nullptr;
  c->sock = sock;
  // Sealed at its size, so that the mapping can never lose its pages under
  // a reader (which would fault).
  struct stat st;
  int seals = fcntl(memfd, F_GET_SEALS);
  bool ok = seals >= 0 && (static_cast<unsigned>(seals) & kSeals) == kSeals && fstat(memfd, &st) == 0 &&
            st.st_size == static_cast<off_t>(sizeof(channel_shared)) && map_shared(c, memfd);
  close(memfd);
  return ok;
}

void channel_keep_from_children(channel *c) { madvise(c->shared, sizeof(channel_shared), MADV_DONTFORK); }

void channel_unmap(channel *c) {
  if (c->shared) munmap(c->shared, sizeof(channel_shared));
  c->shared = nullptr;
}

uint8_t *channel_frame(const channel *c) { return c->shared->frame; }

void channel_give(channel *c, channel_side me, uint32_t turn) {
  __atomic_store_n(&c->shared->turn, turn, __ATOMIC_SEQ_CST);
  // The store must be seen before the look at asleep (the waiter does the
  // mirror image): a full fence says so to every target. AArch64's
  // store-release then load-acquire would do on hardware, but an emulator
  // may run them on an x86 host as a plain store and load, which the host
  // reorders, and the waiter would then sleep through its turn.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (__atomic_load_n(&c->shared->asleep, __ATOMIC_SEQ_CST) & other(me)) {
    uint8_t ring = 1;
    send(c->sock, &ring, 1, MSG_NOSIGNAL | MSG_DONTWAIT);  // a full socket wakes it as well
  }
}

bool channel_send(channel *c, channel_side me, uint16_t kind, const iovec *parts, size_t n) {
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) len += parts[i].iov_len;
  if (len > kMaxPayloadSize) return false;
  uint8_t *out = c->shared->frame;
  wire_encode_header(out, kind, static_cast<uint32_t>(len));
  out += kWireHeaderSize;
  for (size_t i = 0; i < n; ++i) {
    if (parts[i].iov_len) memcpy(out, parts[i].iov_base, parts[i].iov_len);
    out += parts[i].iov_len;
  }
  channel_give(c, me, me == kSideCaller ? kTurnServer : kTurnCaller);
  return true;
}

uint32_t channel_wait(channel *c, channel_side me, uint32_t turn, uint32_t or_turn, int timeout_ms, int also_fd) {
  uint32_t *word = &c->shared->turn;
  uint32_t *asleep = &c->shared->asleep;
  auto mine = [&](uint32_t t) { return t == turn || t == or_turn; };
  int64_t spin_until = wire_spin_deadline_ns();
  for (;;) {
    uint32_t t = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    if (mine(t)) return t;
    if (wire_now_ns() >= spin_until) break;
  }
  int64_t deadline = timeout_ms < 0 ? -1 : wire_now_ns() + int64_t(timeout_ms) * 1000000;
  bool gone = false;
  for (;;) {
    // Marked asleep before the last look, so that a turn given after it
    // rings the socket.
    __atomic_or_fetch(asleep, me, __ATOMIC_SEQ_CST);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);  // as in channel_give
    uint32_t t = __atomic_load_n(word, __ATOMIC_SEQ_CST);
    if (mine(t) || gone) {
      __atomic_and_fetch(asleep, ~uint32_t(me), __ATOMIC_SEQ_CST);
      return mine(t) ? t : kNoTurn;
    }
    int wait_ms = -1;
    if (deadline >= 0) {
      int64_t left = deadline - wire_now_ns();
      if (left <= 0) {
        __atomic_and_fetch(asleep, ~uint32_t(me), __ATOMIC_SEQ_CST);
        return kNoTurn;
      }
      wait_ms = static_cast<int>((left + 999999) / 1000000);
    }
    pollfd pfd[2] = {{c->sock, POLLIN, 0}, {also_fd, POLLIN, 0}};
    int pr = poll(pfd, also_fd >= 0 ? 2 : 1, wait_ms);
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0 || (pfd[0].revents && !drain(c))) gone = true;  // one more look at the turn first
    if (pr > 0 && also_fd >= 0 && pfd[1].revents && !gone) {
      __atomic_and_fetch(asleep, ~uint32_t(me), __ATOMIC_SEQ_CST);
      return kChannelReadable;
    }
  }
}

bool channel_frame_header(const channel *c, wire_header *h) {
  wire_decode_header(c->shared->frame, h);
  return wire_check_header(h) == nullptr && kWireHeaderSize + size_t(h->length) <= kChannelFrameRoom;
}

void channel_wipe(channel *c, size_t used) {
  constexpr size_t kKept = 64u << 10;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  uintptr_t frame = reinterpret_cast<uintptr_t>(c->shared->frame);
  uintptr_t from = (frame + kKept + page - 1) / page * page;  // the first page given back
  size_t cleared = from - frame;
  explicit_bzero(c->shared->frame, used < cleared ? used : cleared);
  uintptr_t end = reinterpret_cast<uintptr_t>(c->shared) + sizeof(channel_shared);
  if (used > cleared && from < end) madvise(reinterpret_cast<void *>(from), end - from, MADV_REMOVE);
}

bool channel_peer_present(channel *c) { return drain(c); }

}  // namespace teesim
