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
// The script is a series of steps (at most kMaxSteps; the rest of an input
// is not read), each a step byte and its fields (numbers little-endian; a
// field cut short reads as zeros, a byte string as what is left):
//   0 answer         an identity frame with the nonce of the last challenge
//   1 frame          kind:u16 pad:u8 len:u16 bytes[len]: a frame with a true
//                    header, its payload the bytes and then pad KiB of zeros
//   2 area request   the same fields, written into the area as a request
//   3 area bytes     len:u16 bytes[len] written over the area's frame as they
//                    are (a header of the script's own), then handed over
//   4 area turn      turn:u32 given to the daemon as it is
//   5 area end       the client lets its area go, as an exiting process does
//   6 raw            to the end, pieces who:u8 len:u16 bytes[len] written to
//                    the socket as they are, by this process (who even) or
//                    by the second one
//   7 second answer  step 0 sent by a second process, forked at the start,
//   8 second frame   and step 1 (a client that forked shares its socket)
//   9 descriptors    count:u8, then step 1 with count % 9 descriptors riding
//                    on the frame's first byte
// Steps that need an area do nothing without one, nor while a challenge
// holds a request (the daemon then reads the socket alone). The client
// waits for the daemon's answer to each step that must have one, and tracks
// what the daemon must do next from what was sent (which pid has
// confirmed, which one a challenge waits for, whether it holds a request),
// so that the same input always makes the same exchange, with no wait on a
// clock.
//
// Besides crashes, sanitizer reports and leaks, the target stops when the
// daemon sends a frame that breaks the protocol (a bad header, a kind it
// never sends, a malformed reply, challenge or area answer), refuses a
// connection its first area or hands out a second one, sends descriptors on
// a frame that carries none, serves a request of an unconfirmed process
// without challenging it first, answers a request with the wrong kind,
// stays silent where it must answer or end the connection, or keeps a
// descriptor once the connection has ended (a descriptor a client sent
// included).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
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
// Steps of one input at most: a connection's state (identity, challenge,
// area) is all reached well within them, and a longer input only costs
// time.
constexpr int kMaxSteps = 64;
// Zeros padded after payloads, in all of one input at most.
constexpr size_t kPadPerInput = 1u << 20;
// A path under a file, where no TA binary can ever be.
const std::string kNoTaDir = "/dev/null";

uint8_t zeros[kMaxPad];

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "daemon connection fuzz: %s\n", what);
  abort();
}

// This process's open descriptors, each as "number -> what it is".
std::set<std::string> open_descriptors() {
  DIR *d = opendir("/proc/self/fd");
  if (!d) fail("cannot list /proc/self/fd");
  std::set<std::string> open;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d)) continue;
    char link[300], target[256] = {};
    snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
    readlink(link, target, sizeof target - 1);
    open.insert(std::string(e->d_name) + " -> " + target);
  }
  closedir(d);
  return open;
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
  // closed its end. The first byte written carries descriptors (of
  // /dev/null) when asked for, as a client may send on any frame.
  void write(const iovec *parts, size_t n, size_t descriptors = 0) {
    std::vector<int> fds(descriptors);
    for (int &fd : fds) fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> control(fds.empty() ? 0 : CMSG_SPACE(fds.size() * sizeof(int)));
    for (size_t i = 0; i < n && !closed_; ++i) {
      const uint8_t *p = static_cast<const uint8_t *>(parts[i].iov_base);
      for (size_t left = parts[i].iov_len; left && !closed_;) {
        iovec part{const_cast<uint8_t *>(p), left};
        msghdr msg{};
        msg.msg_iov = &part;
        msg.msg_iovlen = 1;
        if (!control.empty()) {
          msg.msg_control = control.data();
          msg.msg_controllen = control.size();
          cmsghdr *c = CMSG_FIRSTHDR(&msg);
          c->cmsg_level = SOL_SOCKET;
          c->cmsg_type = SCM_RIGHTS;
          c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
          memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
        }
        ssize_t w = sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w > 0) {
          control.clear();  // sent with the first byte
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
    for (int fd : fds) close(fd);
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

  int fd() const { return fd_; }
  bool ended() const { return ended_; }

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

 private:
  int fd_;
  bool closed_ = false;  // the daemon takes no more bytes
  bool ended_ = false;   // the daemon's end of stream has been read
  std::vector<uint8_t> inbox_;
  std::deque<int> fds_;
};

// A second client process, forked before the first input: it writes onto
// the connection what it is handed, so that the daemon sees frames from two
// pids on one connection, as from a client that forked.
class second_process {
 public:
  second_process() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
    pid_ = fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
      close(pair[0]);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      serve(pair[1]);
    }
    close(pair[1]);
    control_ = pair[0];
  }

  uint32_t pid() const { return static_cast<uint32_t>(pid_); }

  // Has the second process write the bytes and then pad zeros onto sock's
  // connection; returns once it has, taking in what the daemon sends
  // meanwhile.
  void write(socket_end *sock, const uint8_t *bytes, size_t len, size_t pad) {
    uint32_t pad_word = static_cast<uint32_t>(pad);
    iovec parts[2] = {{&pad_word, sizeof pad_word}, {const_cast<uint8_t *>(bytes), len}};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = 2;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    int fd = sock->fd();
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
    if (sendmsg(control_, &msg, MSG_NOSIGNAL) < 0) fail("the second process is gone");
    for (;;) {
      pollfd pfd[2] = {{control_, POLLIN, 0}, {sock->ended() ? -1 : fd, POLLIN, 0}};
      if (poll(pfd, 2, kSilenceLimitMs) == 0) fail("the daemon stopped reading the second process's bytes");
      if (pfd[1].revents & POLLIN) sock->take_in();
      if (pfd[0].revents) break;
    }
    uint8_t done;
    if (recv(control_, &done, 1, 0) != 1) fail("the second process is gone");
  }

 private:
  // The second process's loop: each message brings the connection, the
  // count of zeros and the bytes to write before them. It ends with the
  // fuzzer.
  [[noreturn]] static void serve(int control) {
    static uint8_t message[4 + kWireHeaderSize + 0xFFFF];
    for (;;) {
      iovec iov{message, sizeof message};
      alignas(cmsghdr) uint8_t room[CMSG_SPACE(sizeof(int))];
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = room;
      msg.msg_controllen = sizeof room;
      ssize_t r = recvmsg(control, &msg, MSG_CMSG_CLOEXEC);
      if (r <= 0) _exit(0);
      cmsghdr *c = CMSG_FIRSTHDR(&msg);
      int fd = -1;
      if (c && c->cmsg_type == SCM_RIGHTS) memcpy(&fd, CMSG_DATA(c), sizeof fd);
      uint32_t pad;
      memcpy(&pad, message, sizeof pad);
      iovec parts[2] = {{message + 4, static_cast<size_t>(r) - 4}, {zeros, pad}};
      msghdr out{};
      out.msg_iov = parts;
      out.msg_iovlen = 2;
      // Blocking: all of it goes out, unless the daemon has closed.
      if (fd >= 0) {
        sendmsg(fd, &out, MSG_NOSIGNAL);
        close(fd);
      }
      uint8_t done = 1;
      send(control, &done, 1, MSG_NOSIGNAL);
    }
  }

  pid_t pid_;
  int control_;
};

second_process *second;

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
    pending_pid_ = this_pid_;  // the process that made the connection
    for (int steps = 0; s->n && !over_ && steps < kMaxSteps; ++steps) step(s);
    finish();
  }

 private:
  enum step_kind {
    kAnswer,
    kFrame,
    kAreaRequest,
    kAreaBytes,
    kAreaTurn,
    kAreaEnd,
    kRaw,
    kSecondAnswer,
    kSecondFrame,
    kFrameWithDescriptors,
    kStepKinds
  };
  enum sender { kThisProcess, kSecondProcess };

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

  // The daemon serves the area only while no challenge holds a request: it
  // reads the socket alone until the challenged process has answered.
  bool area_served() const { return area_ && !held_; }

  void step(script *s) {
    switch (s->number(1) % kStepKinds) {
      case kAnswer: frame(kThisProcess, {kIdentity, 0, nonce_, sizeof nonce_}); break;
      case kFrame: frame(kThisProcess, read_frame_fields(s)); break;
      case kSecondAnswer: frame(kSecondProcess, {kIdentity, 0, nonce_, sizeof nonce_}); break;
      case kSecondFrame: frame(kSecondProcess, read_frame_fields(s)); break;
      case kFrameWithDescriptors: {
        size_t descriptors = s->number(1) % 9;
        frame(kThisProcess, read_frame_fields(s), descriptors);
        break;
      }
      case kAreaRequest: {
        frame_fields f = read_frame_fields(s);
        if (!area_served()) break;
        iovec parts[2] = {{const_cast<uint8_t *>(f.bytes), f.len}, {zeros, f.pad}};
        channel_send(&ch_, kSideCaller, f.kind, parts, 2);
        await_area_answer();
        break;
      }
      case kAreaBytes: {
        size_t len = s->number(2);
        const uint8_t *bytes = s->bytes(&len);
        if (!area_served()) break;
        memcpy(channel_frame(&ch_), bytes, len);
        channel_give(&ch_, kSideCaller, kTurnServer);
        await_area_answer();
        break;
      }
      case kAreaTurn: {
        uint32_t turn = s->number(4);
        if (!area_served()) break;
        channel_give(&ch_, kSideCaller, turn);
        if (turn == kTurnServer) await_area_answer();
        break;
      }
      case kAreaEnd: drop_area(); break;
      case kRaw:
        // Pieces of bytes, each from one of the two processes, to the end.
        while (s->n) {
          sender who = s->number(1) % 2 ? kSecondProcess : kThisProcess;
          size_t len = s->number(2);
          const uint8_t *bytes = s->bytes(&len);
          send(who, bytes, len, 0);
        }
        break;
    }
  }

  uint32_t pid_of(sender who) const { return who == kSecondProcess ? second->pid() : this_pid_; }

  // Writes bytes and then pad zeros onto the connection from one process;
  // this one may add descriptors.
  void send(sender who, const uint8_t *bytes, size_t len, size_t pad, size_t descriptors = 0) {
    if (who == kSecondProcess) {
      second->write(&sock_, bytes, len, pad);
      return;
    }
    iovec parts[2] = {{const_cast<uint8_t *>(bytes), len}, {zeros, pad}};
    sock_.write(parts, 2, descriptors);
  }

  // Sends a frame from one process and takes what the daemon must answer.
  void frame(sender who, const frame_fields &f, size_t descriptors = 0) {
    std::vector<uint8_t> head_and_payload(kWireHeaderSize + f.len);
    wire_encode_header(head_and_payload.data(), f.kind, static_cast<uint32_t>(f.len + f.pad));
    if (f.len) memcpy(head_and_payload.data() + kWireHeaderSize, f.bytes, f.len);
    send(who, head_and_payload.data(), head_and_payload.size(), f.pad, descriptors);
    const uint16_t kind = f.kind;
    const uint32_t pid = pid_of(who);
    if (kind == kIdentity) {
      if (f.len + f.pad != kWireNonceSize) {
        take_expected();  // refused: the connection ends
        return;
      }
      // Only the challenged process confirms, with the nonce it was sent.
      if (pending_pid_ != pid || memcmp(f.bytes, nonce_, sizeof nonce_) != 0) return;
      pending_pid_ = 0;
      confirmed_pid_ = pid;
      if (held_) {
        held_ = false;
        take_answer_to(held_kind_);
      }
      return;
    }
    if (held_) {
      take_expected();  // refused: only answers may come while a challenge is open
      return;
    }
    if (confirmed_pid_ != pid) {
      // The daemon challenges before it serves a request of an unconfirmed
      // pid: one identity is confirmed at a time.
      if (take_expected() == kChallenge) {
        pending_pid_ = pid;
        held_ = true;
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
        return;
      case kReply: check_reply(f.payload.data(), f.payload.size()); return;
      case kArea: {
        uint32_t result;
        if (f.payload.size() != sizeof result) fail("an area answer without one result");
        memcpy(&result, f.payload.data(), sizeof result);
        // One area per connection; one the client let go may not have been
        // noticed yet.
        if (result == TEEC_ERROR_BUSY && had_area_) return;
        if (result != TEEC_SUCCESS) fail("a connection that never had an area was refused one");
        if (area_) fail("a second area was handed out on one connection");
        int memfd = sock_.take_fd();
        int area_sock = sock_.take_fd();
        if (area_sock < 0) fail("an area came without its memory and socket");
        if (!channel_attach(&ch_, area_sock, memfd)) fail("the memory handed out is not a channel's");
        area_ = had_area_ = true;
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
  bool over_ = false;  // the daemon closed the connection
  const uint32_t this_pid_ = static_cast<uint32_t>(getpid());
  uint8_t nonce_[kWireNonceSize] = {};  // of the last challenge
  uint32_t pending_pid_ = 0;            // the process the open challenge waits for, 0 for none
  uint32_t confirmed_pid_ = 0;          // the process whose identity is confirmed, 0 for none
  bool held_ = false;                   // the challenge holds a request of pending_pid_,
  uint16_t held_kind_ = 0;              // of this kind
  channel ch_{nullptr, -1};
  bool area_ = false;
  bool had_area_ = false;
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  second = new second_process;  // before any thread starts; a client, dumpable as any
  // Not dumpable from here on, as teesimd is for its whole life: the daemon's
  // code makes a channel's memory in no other process.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  daemon_side = new server;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::set<std::string> before = open_descriptors();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
  daemon_side->serve_while(pair[1], [&] {
    player client(pair[0]);
    script s{data, size};
    client.play(&s);
  });
  bool kept = false;
  for (const std::string &d : open_descriptors()) {
    if (before.count(d)) continue;
    std::fprintf(stderr, "descriptor %s\n", d.c_str());
    kept = true;
  }
  if (kept) fail("a descriptor outlived its connection");
  return 0;
}
