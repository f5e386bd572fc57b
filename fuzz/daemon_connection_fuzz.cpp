// teesimd's connection reader and client-area reader under libFuzzer.
//
// Each input is a script that one client plays against one daemon
// connection: the daemon's own serve_connection serves the other end of a
// socketpair on a thread of its own, in this process, as it serves a
// connection it accepted. Sessions look for TA binaries under /dev/null,
// where none can be, so every session opened answers ITEM_NOT_FOUND and no
// process starts; the frame readers, the identity challenge, the area and
// the session layer's refusals all run as they do in the daemon.
//
// The script is a series of steps, each a step byte and its fields (numbers
// little-endian; a field cut short reads as zeros, a byte string as what is
// left):
//   0 answer        an identity frame with the nonce of the last challenge
//   1 frame         kind:u16 pad:u8 len:u16 bytes[len]: a frame with a true
//                   header, its payload the bytes and then pad KiB of zeros
//   2 area request  the same fields, written into the area as a request
//   3 area bytes    len:u16 bytes[len] written over the area's frame as they
//                   are (a header of the script's own), then handed over
//   4 area turn     turn:u32 given to the daemon as it is
//   5 area end      the client lets its area go, as an exiting process does
//   6 raw           every byte left, written to the socket as it is
// Steps that need an area do nothing without one. The client waits for the
// daemon's answer to each step that must have one, and tracks what the
// daemon must do next from what it sent (which pid has confirmed, whether a
// challenge holds a request), so that the same input always makes the same
// exchange, with no wait on a clock.
//
// Besides crashes, sanitizer reports and leaks, the target stops when the
// daemon sends a frame that breaks the protocol (a bad header, a kind it
// never sends, a malformed reply, challenge or area answer), hands out a
// second area or descriptors on a frame that carries none, serves a request
// of an unconfirmed process without challenging it first, answers a request
// with the wrong kind, stays silent where it must answer or end the
// connection, or keeps a descriptor once the connection has ended.
#include <dirent.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tee_client_api.h>

#include "channel.h"
#include "connection.h"
#include "wire.h"

namespace {

using namespace teesim;

// Longer than any of the daemon's own deadlines: a daemon that says nothing
// for this long where it must answer or close is stuck.
constexpr int kSilenceLimitMs = 20000;
constexpr size_t kPadUnit = 1u << 10;
constexpr size_t kMaxPad = 255 * kPadUnit;
// Zeros padded after payloads, in all of one input at most.
constexpr size_t kPadPerInput = 1u << 20;
// A path under a file, where no TA binary can ever be.
const std::string kNoTaDir = "/dev/null";

uint8_t zeros[kMaxPad];

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "daemon connection fuzz: %s\n", what);
  abort();
}

int open_descriptors() {
  DIR *d = opendir("/proc/self/fd");
  if (!d) fail("cannot list /proc/self/fd");
  int n = 0;
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

// The script's bytes, read field by field.
struct script {
  const uint8_t *p;
  size_t n;

  uint32_t number(size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes && n; ++i, --n) v |= uint32_t(*p++) << (8 * i);
    return v;
  }
  const uint8_t *bytes(size_t *len) {
    if (*len > n) *len = n;
    const uint8_t *at = p;
    p += *len;
    n -= *len;
    return at;
  }
};

struct daemon_frame {
  uint16_t kind;
  std::vector<uint8_t> payload;
};

// The client's end of the connection: what it writes, and the daemon's
// frames and descriptors as they arrive.
class socket_end {
 public:
  explicit socket_end(int fd) : fd_(fd) {}
  ~socket_end() {
    for (int fd : fds_) close(fd);
    close(fd_);
  }
  socket_end(const socket_end &) = delete;
  socket_end &operator=(const socket_end &) = delete;

  // Writes the parts whole, taking in what the daemon sends meanwhile so
  // that neither side waits for the other; stops once the daemon has
  // closed its end.
  void write(const iovec *parts, size_t n) {
    for (size_t i = 0; i < n && !closed_; ++i) {
      const uint8_t *p = static_cast<const uint8_t *>(parts[i].iov_base);
      for (size_t left = parts[i].iov_len; left && !closed_;) {
        ssize_t w = send(fd_, p, left, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w > 0) {
          p += w;
          left -= static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
          pollfd pfd{fd_, POLLOUT | POLLIN, 0};
          if (poll(&pfd, 1, kSilenceLimitMs) == 0) fail("the daemon stopped reading its connection");
          if (pfd.revents & POLLIN) take_in();
        } else {
          closed_ = true;
        }
      }
    }
  }

  // The daemon's next frame; false when the connection ended before one.
  bool next(daemon_frame *f) {
    for (;;) {
      if (inbox_.size() >= kWireHeaderSize) {
        wire_header h;
        wire_decode_header(inbox_.data(), &h);
        if (wire_check_header(&h)) fail("the daemon sent a frame with a bad header");
        const size_t whole = kWireHeaderSize + h.length;
        if (inbox_.size() >= whole) {
          f->kind = h.kind;
          f->payload.assign(inbox_.begin() + kWireHeaderSize, inbox_.begin() + whole);
          inbox_.erase(inbox_.begin(), inbox_.begin() + whole);
          return true;
        }
      }
      if (ended_) {
        if (!inbox_.empty()) fail("the daemon's output ends inside a frame");
        return false;
      }
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, kSilenceLimitMs) == 0) fail("the daemon neither answered nor closed the connection");
      take_in();
    }
  }

  // The next descriptor that came with the daemon's frames; -1 when none.
  int take_fd() {
    if (fds_.empty()) return -1;
    int fd = fds_.front();
    fds_.pop_front();
    return fd;
  }
  bool holds_fds() const { return !fds_.empty(); }

  // The client sends no more.
  void stop_sending() { shutdown(fd_, SHUT_WR); }

 private:
  // One read of what has arrived, with the descriptors riding on it.
  void take_in() {
    uint8_t buf[64 << 10];
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(8 * sizeof(int))];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t r = recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (r <= 0) {
      ended_ = closed_ = true;
      return;
    }
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
        int fd;
        memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        fds_.push_back(fd);
      }
    }
    inbox_.insert(inbox_.end(), buf, buf + r);
  }

  int fd_;
  bool closed_ = false;  // the daemon takes no more bytes
  bool ended_ = false;   // the daemon's end of stream has been read
  std::vector<uint8_t> inbox_;
  std::deque<int> fds_;
};

// An answer's payload: result, origin, session, answer parameters.
void check_reply(const uint8_t *p, size_t n) {
  wire_reader r = wire_reader_make(p, n);
  for (int i = 0; i < 3; ++i) wire_get_u32(&r);
  wire_params params;
  wire_get_params(&r, &params, true);
  if (!wire_reader_done(&r)) fail("the daemon sent a malformed reply");
}

// Plays one script as the client, tracking what the daemon must do next.
class player {
 public:
  explicit player(int fd) : sock_(fd) {}
  ~player() { drop_area(); }

  void play(script *s) {
    if (take_expected() != kChallenge) fail("the connection did not start with a challenge");
    while (s->n && !over_) step(s);
    finish();
  }

 private:
  enum step_kind { kAnswer, kFrame, kAreaRequest, kAreaBytes, kAreaTurn, kAreaEnd, kRaw, kStepKinds };

  // A frame's fields in the script: kind, padding, payload bytes.
  struct frame_fields {
    uint16_t kind;
    size_t pad;
    const uint8_t *bytes;
    size_t len;
  };

  frame_fields read_frame_fields(script *s) {
    frame_fields f;
    f.kind = static_cast<uint16_t>(s->number(2));
    f.pad = std::min(s->number(1) * kPadUnit, pad_left_);
    pad_left_ -= f.pad;
    f.len = s->number(2);
    f.bytes = s->bytes(&f.len);
    return f;
  }

  void step(script *s) {
    switch (s->number(1) % kStepKinds) {
      case kAnswer: frame({kIdentity, 0, nonce_, sizeof nonce_}); break;
      case kFrame: frame(read_frame_fields(s)); break;
      case kAreaRequest: {
        frame_fields f = read_frame_fields(s);
        if (!area_) break;
        iovec parts[2] = {{const_cast<uint8_t *>(f.bytes), f.len}, {zeros, f.pad}};
        channel_send(&ch_, kSideCaller, f.kind, parts, 2);
        await_area_answer();
        break;
      }
      case kAreaBytes: {
        size_t len = s->number(2);
        const uint8_t *bytes = s->bytes(&len);
        if (!area_) break;
        memcpy(channel_frame(&ch_), bytes, len);
        channel_give(&ch_, kSideCaller, kTurnServer);
        await_area_answer();
        break;
      }
      case kAreaTurn: {
        uint32_t turn = s->number(4);
        if (!area_) break;
        channel_give(&ch_, kSideCaller, turn);
        if (turn == kTurnServer) await_area_answer();
        break;
      }
      case kAreaEnd: drop_area(); break;
      case kRaw: {
        size_t len = s->n;
        iovec part{const_cast<uint8_t *>(s->bytes(&len)), len};
        sock_.write(&part, 1);
        break;
      }
    }
  }

  // Sends a frame on the socket and takes what the daemon must answer.
  void frame(const frame_fields &f) {
    uint8_t head[kWireHeaderSize];
    wire_encode_header(head, f.kind, static_cast<uint32_t>(f.len + f.pad));
    iovec parts[3] = {{head, sizeof head}, {const_cast<uint8_t *>(f.bytes), f.len}, {zeros, f.pad}};
    sock_.write(parts, 3);
    const uint16_t kind = f.kind;
    if (kind == kIdentity) {
      if (f.len + f.pad != kWireNonceSize) {
        take_expected();  // refused: the connection ends
        return;
      }
      if (!pending_ || memcmp(f.bytes, nonce_, sizeof nonce_) != 0) return;  // grants nothing
      pending_ = false;
      confirmed_ = true;
      if (held_kind_) {
        uint16_t held = held_kind_;
        held_kind_ = 0;
        take_answer_to(held);
      }
      return;
    }
    if (held_kind_) {
      take_expected();  // refused: only answers may come while a challenge is open
      return;
    }
    if (!confirmed_) {
      // The daemon challenges before it serves a request of an unconfirmed pid.
      if (take_expected() == kChallenge) {
        held_kind_ = kind;
      } else if (!over_) {
        fail("a request was served before its process confirmed an identity");
      }
      return;
    }
    take_answer_to(kind);
  }

  // Takes the answer to a request of kind: a reply, the area, or the end of
  // the connection.
  void take_answer_to(uint16_t kind) {
    uint16_t got = take_expected();
    if (over_) return;
    bool area_request = kind == kOpenArea;
    bool session_request = kind == kOpenSession || kind == kInvoke || kind == kCloseSession;
    if ((area_request && got != kArea) || (session_request && got != kReply) || (!area_request && !session_request))
      fail("a request was answered with a frame of the wrong kind");
  }

  // Takes the daemon's next frame and returns its kind, or 0 (and the
  // connection over) when the daemon closed the connection instead.
  uint16_t take_expected() {
    daemon_frame f;
    if (!sock_.next(&f)) {
      over_ = true;
      return 0;
    }
    take(f);
    return f.kind;
  }

  // Checks a frame from the daemon and keeps what it brings.
  void take(const daemon_frame &f) {
    switch (f.kind) {
      case kChallenge:
        if (f.payload.size() != sizeof nonce_) fail("a challenge without one nonce");
        memcpy(nonce_, f.payload.data(), sizeof nonce_);
        pending_ = true;
        return;
      case kReply: check_reply(f.payload.data(), f.payload.size()); return;
      case kArea: {
        uint32_t result;
        if (f.payload.size() != sizeof result) fail("an area answer without one result");
        memcpy(&result, f.payload.data(), sizeof result);
        if (result != TEEC_SUCCESS) return;
        if (area_) fail("a second area was handed out on one connection");
        int memfd = sock_.take_fd();
        int area_sock = sock_.take_fd();
        if (area_sock < 0) fail("an area came without its memory and socket");
        if (!channel_attach(&ch_, area_sock, memfd)) fail("the memory handed out is not a channel's");
        area_ = true;
        return;
      }
      default: fail("the daemon sent a frame of a kind it never sends");
    }
  }

  // Waits for the daemon's answer to the request handed over in the area.
  void await_area_answer() {
    if (channel_wait(&ch_, kSideCaller, kTurnCaller, kTurnCaller, kSilenceLimitMs) == kTurnCaller) {
      wire_header h;
      if (!channel_frame_header(&ch_, &h) || h.kind != kReply) fail("the daemon wrote a bad answer into the area");
      check_reply(channel_frame(&ch_) + kWireHeaderSize, h.length);
      return;
    }
    if (channel_peer_present(&ch_)) fail("a request in the area was neither answered nor refused");
    drop_area();  // refused: the daemon let the area go with the connection
  }

  void drop_area() {
    if (!area_) return;
    channel_unmap(&ch_);
    close(ch_.sock);
    area_ = false;
  }

  // Ends the script: no more bytes; everything the daemon still sends must
  // be well formed, up to the end of the connection.
  void finish() {
    sock_.stop_sending();
    daemon_frame f;
    while (sock_.next(&f)) take(f);
    if (sock_.holds_fds()) fail("descriptors came on a frame that carries none");
  }

  socket_end sock_;
  bool over_ = false;      // the daemon closed the connection
  uint8_t nonce_[kWireNonceSize] = {};
  bool pending_ = false;   // a challenge waits for its answer
  bool confirmed_ = false; // this process has confirmed an identity
  uint16_t held_kind_ = 0; // the request a challenge holds, 0 for none
  channel ch_{nullptr, -1};
  bool area_ = false;
  size_t pad_left_ = kPadPerInput;
};

// The daemon's side: one thread serves the connection of each input in
// turn, as the daemon's own threads serve one connection after another.
class server {
 public:
  server() : thread_([this] { run(); }) { thread_.detach(); }

  // Serves fd (its connection closed at the end) while the caller plays
  // the client; returns once the connection has been served.
  template <typename Client>
  void serve_while(int fd, Client client) {
    {
      std::lock_guard<std::mutex> held(lock_);
      fd_ = fd;
    }
    changed_.notify_all();
    client();
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [this] { return fd_ < 0; });
  }

 private:
  void run() {
    for (;;) {
      std::unique_lock<std::mutex> held(lock_);
      changed_.wait(held, [this] { return fd_ >= 0; });
      int fd = fd_;
      held.unlock();
      teesimd::serve_connection(fd, kNoTaDir, -1);  // the script ends the connection, not the daemon
      held.lock();
      fd_ = -1;
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  int fd_ = -1;  // the connection being served, -1 between inputs
  std::thread thread_;
};

server *daemon_side;
int descriptors_at_start;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  daemon_side = new server;
  descriptors_at_start = open_descriptors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
  daemon_side->serve_while(pair[1], [&] {
    player client(pair[0]);
    script s{data, size};
    client.play(&s);
  });
  if (open_descriptors() != descriptors_at_start) fail("a descriptor outlived its connection");
  return 0;
}
