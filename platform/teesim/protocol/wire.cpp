#include "wire.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "cpu_room.h"

namespace teesim {

namespace {
constexpr uint32_t kMemrefNullFlag = 1;
constexpr uint32_t kMemrefOutputType = 6;
}  // namespace

bool wire_type_is_value(uint32_t t) { return t >= 1 && t <= 3; }
bool wire_type_is_memref(uint32_t t) { return t >= 5 && t <= 7; }
bool wire_type_is_output(uint32_t t) { return t == 2 || t == 3 || t == 6 || t == 7; }

uint32_t wire_request_bytes(uint32_t t, const wire_param &p) { return p.null || t == kMemrefOutputType ? 0 : p.size; }

uint32_t wire_answer_room(const wire_param &sent) { return sent.null ? 0 : sent.size; }

uint32_t wire_answer_bytes(uint32_t room, uint32_t size_left) { return size_left <= room ? size_left : 0; }

wire_writer wire_writer_make(uint8_t *buf, size_t cap) { return wire_writer{buf, cap, 0, true}; }

void wire_put_bytes(wire_writer *w, const void *p, size_t n) {
  if (!w->ok || n > w->cap - w->len) {
    w->ok = false;
    return;
  }
  if (n) memcpy(w->buf + w->len, p, n);
  w->len += n;
}

void wire_put_u32(wire_writer *w, uint32_t v) { wire_put_bytes(w, &v, sizeof v); }

size_t wire_params_size(const wire_params *params) {
  size_t n = 4;
  for (int i = 0; i < 4; ++i) {
    uint32_t t = wire_param_type(params->types, i);
    if (wire_type_is_value(t)) n += 8;
    if (wire_type_is_memref(t)) n += 12 + params->p[i].data_len;
  }
  return n;
}

void wire_put_params(wire_writer *w, const wire_params *params) {
  wire_put_u32(w, params->types);
  for (int i = 0; i < 4; ++i) {
    const wire_param &p = params->p[i];
    uint32_t t = wire_param_type(params->types, i);
    if (wire_type_is_value(t)) {
      wire_put_u32(w, p.a);
      wire_put_u32(w, p.b);
    } else if (wire_type_is_memref(t)) {
      wire_put_u32(w, p.null ? kMemrefNullFlag : 0);
      wire_put_u32(w, p.size);
      wire_put_u32(w, p.data_len);
      wire_put_bytes(w, p.data, p.data_len);
    }
  }
}

size_t wire_params_parts(const wire_params *params, uint8_t scratch[kWireParamsScratch],
                         iovec parts[kWireParamsParts]) {
  wire_writer w = wire_writer_make(scratch, kWireParamsScratch);
  size_t n = 0;
  size_t run = 0;  // where the fixed words not yet in a part begin
  auto close_run = [&] {
    if (w.len > run) parts[n++] = iovec{scratch + run, w.len - run};
    run = w.len;
  };
  wire_put_u32(&w, params->types);
  for (int i = 0; i < 4; ++i) {
    const wire_param &p = params->p[i];
    uint32_t t = wire_param_type(params->types, i);
    if (wire_type_is_value(t)) {
      wire_put_u32(&w, p.a);
      wire_put_u32(&w, p.b);
    } else if (wire_type_is_memref(t)) {
      wire_put_u32(&w, p.null ? kMemrefNullFlag : 0);
      wire_put_u32(&w, p.size);
      wire_put_u32(&w, p.data_len);
      if (p.data_len) {
        close_run();
        parts[n++] = iovec{const_cast<uint8_t *>(p.data), p.data_len};
      }
    }
  }
  close_run();
  return n;
}

void wire_put_identity(wire_writer *w, const wire_identity *id) {
  wire_put_u32(w, id->pid);
  wire_put_u32(w, id->uid);
  wire_put_u32(w, id->login);
  wire_put_bytes(w, id->login_uuid, sizeof id->login_uuid);
  wire_put_u32(w, id->path_len);
  wire_put_bytes(w, id->path, id->path_len);
}

wire_reader wire_reader_make(const uint8_t *p, size_t len) { return wire_reader{p, len, 0, true}; }

const uint8_t *wire_get_bytes(wire_reader *r, size_t n) {
  if (!r->ok || n > r->len - r->pos) {
    r->ok = false;
    return nullptr;
  }
  const uint8_t *p = r->p + r->pos;
  r->pos += n;
  return p;
}

uint32_t wire_get_u32(wire_reader *r) {
  uint32_t v = 0;
  const uint8_t *p = wire_get_bytes(r, sizeof v);
  if (p) memcpy(&v, p, sizeof v);
  return v;
}

void wire_get_params(wire_reader *r, wire_params *params, bool answer) {
  memset(params, 0, sizeof *params);
  params->types = wire_get_u32(r);
  if (params->types > 0xFFFFu) r->ok = false;
  for (int i = 0; i < 4 && r->ok; ++i) {
    wire_param &p = params->p[i];
    uint32_t t = wire_param_type(params->types, i);
    if (wire_type_is_value(t)) {
      p.a = wire_get_u32(r);
      p.b = wire_get_u32(r);
    } else if (wire_type_is_memref(t)) {
      uint32_t flags = wire_get_u32(r);
      p.size = wire_get_u32(r);
      p.data_len = wire_get_u32(r);
      p.null = flags == kMemrefNullFlag;
      bool bounded = p.data_len <= kMaxMemrefSize && (answer || p.size <= kMaxMemrefSize);
      bool consistent = answer ? p.data_len <= p.size : p.data_len == wire_request_bytes(t, p);
      // As libteec refuses them: only an OUTPUT memref may be NULL with a
      // size (it asks the TA how much room it needs); a NULL input with a
      // size would reach the TA as a buffer it cannot read.
      bool null_input = !answer && p.null && p.size != 0 && t != kMemrefOutputType;
      if ((flags & ~kMemrefNullFlag) || !bounded || !consistent || null_input) r->ok = false;
      p.data = wire_get_bytes(r, p.data_len);
    } else if (t != 0) {
      r->ok = false;  // registered memory and unknown types never travel
    }
  }
}

void wire_get_identity(wire_reader *r, wire_identity *id) {
  id->pid = wire_get_u32(r);
  id->uid = wire_get_u32(r);
  id->login = wire_get_u32(r);
  const uint8_t *uuid = wire_get_bytes(r, sizeof id->login_uuid);
  if (uuid != nullptr) memcpy(id->login_uuid, uuid, sizeof id->login_uuid);
  id->path_len = wire_get_u32(r);
  if (id->path_len > kMaxPathSize) r->ok = false;
  id->path = reinterpret_cast<const char *>(wire_get_bytes(r, id->path_len));
}

void wire_uuid_to_bytes(uint32_t time_low, uint16_t time_mid, uint16_t time_hi, const uint8_t clock_seq_and_node[8],
                        uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(time_low >> (24 - 8 * i));
  out[4] = static_cast<uint8_t>(time_mid >> 8);
  out[5] = static_cast<uint8_t>(time_mid);
  out[6] = static_cast<uint8_t>(time_hi >> 8);
  out[7] = static_cast<uint8_t>(time_hi);
  memcpy(out + 8, clock_seq_and_node, 8);
}

void wire_uuid_text(const uint8_t in[16], char out[37]) {
  static const char kHex[] = "0123456789abcdef";
  size_t o = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
    out[o++] = kHex[in[i] >> 4];
    out[o++] = kHex[in[i] & 0xF];
  }
  out[o] = '\0';
}

void wire_encode_header(uint8_t out[kWireHeaderSize], uint16_t kind, uint32_t length) {
  uint16_t version = kWireVersion;
  memcpy(out, &kWireMagic, 4);
  memcpy(out + 4, &version, 2);
  memcpy(out + 6, &kind, 2);
  memcpy(out + 8, &length, 4);
}

void wire_decode_header(const uint8_t in[kWireHeaderSize], wire_header *h) {
  memcpy(&h->magic, in, 4);
  memcpy(&h->version, in + 4, 2);
  memcpy(&h->kind, in + 6, 2);
  memcpy(&h->length, in + 8, 4);
}

const char *wire_check_header(const wire_header *h) {
  if (h->magic != kWireMagic) return "bad magic";
  if (h->version != kWireVersion) return "unsupported protocol version";
  if (h->length > kMaxPayloadSize) return "payload length over bound";
  return nullptr;
}

bool wire_send(int fd, uint16_t kind, const uint8_t *payload, size_t len) {
  iovec part{const_cast<uint8_t *>(payload), len};
  return wire_send_parts(fd, kind, &part, len ? 1 : 0);
}

namespace {

bool send_gathered(int fd, uint16_t kind, const iovec *parts, size_t n, const int *fds, size_t n_fds) {
  if (n > kWireMaxParts || n_fds > kWireMaxFds) return false;
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) len += parts[i].iov_len;
  if (len > kMaxPayloadSize) return false;
  uint8_t head[kWireHeaderSize];
  wire_encode_header(head, kind, static_cast<uint32_t>(len));
  iovec iov[kWireMaxParts + 1];
  iov[0] = iovec{head, sizeof head};
  for (size_t i = 0; i < n; ++i) iov[i + 1] = parts[i];
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = n + 1;
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(kWireMaxFds * sizeof(int))];
  if (n_fds) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(n_fds * sizeof(int));
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(n_fds * sizeof(int));
    memcpy(CMSG_DATA(c), fds, n_fds * sizeof(int));
  }
  size_t left = sizeof head + len;
  while (left) {
    ssize_t sent_now = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (sent_now < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    msg.msg_control = nullptr;  // the descriptors went with the first bytes
    msg.msg_controllen = 0;
    left -= static_cast<size_t>(sent_now);
    // Step the iovecs past what was sent.
    size_t sent = static_cast<size_t>(sent_now);
    while (sent && msg.msg_iovlen) {
      size_t take = sent < msg.msg_iov->iov_len ? sent : msg.msg_iov->iov_len;
      msg.msg_iov->iov_base = static_cast<uint8_t *>(msg.msg_iov->iov_base) + take;
      msg.msg_iov->iov_len -= take;
      sent -= take;
      if (msg.msg_iov->iov_len == 0) {
        ++msg.msg_iov;
        --msg.msg_iovlen;
      }
    }
  }
  return true;
}

}  // namespace

bool wire_send_parts(int fd, uint16_t kind, const iovec *parts, size_t n) {
  return send_gathered(fd, kind, parts, n, nullptr, 0);
}

bool wire_send_fds(int fd, uint16_t kind, const uint8_t *payload, size_t len, const int *fds, size_t n_fds) {
  iovec part{const_cast<uint8_t *>(payload), len};
  return send_gathered(fd, kind, &part, len ? 1 : 0, fds, n_fds);
}

namespace {

// A reader whose peer answers within this long finds the bytes without
// sleeping: going to sleep and being woken costs two context switches and,
// on an idle machine, waking a CPU, which together take longer than most
// requests. Only while the peer can run on a CPU of its own (cpu_room.h):
// on a single CPU, or a loaded machine, nobody spins.
constexpr int64_t kSpinNs = 50 * 1000;

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool spinning_pays() { return cpu_room_for_peer(); }

// One recvmsg into p with control room for what rides on the bytes; *msg
// is left for the caller to read the control messages from.
ssize_t receive_with_control(int fd, uint8_t *p, size_t n, int flags, void *control, size_t control_len, iovec *iov,
                             msghdr *msg) {
  *iov = iovec{p, n};
  *msg = msghdr{};
  msg->msg_iov = iov;
  msg->msg_iovlen = 1;
  msg->msg_control = control;
  msg->msg_controllen = control_len;
  return recvmsg(fd, msg, flags);
}

// One read as read(2) answers it (flags 0) or recv(2) (MSG_DONTWAIT); with
// sender, a recvmsg that also takes the credentials the kernel attached to
// the bytes (the socket has SO_PASSCRED).
ssize_t receive(int fd, uint8_t *p, size_t n, int flags, wire_sender *sender) {
  if (!sender) return flags ? recv(fd, p, n, flags) : read(fd, p, n);
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(ucred))];
  iovec iov;
  msghdr msg;
  ssize_t r = receive_with_control(fd, p, n, flags, control, sizeof control, &iov, &msg);
  if (r <= 0) return r;
  *sender = wire_sender{0, 0, false};
  for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS || c->cmsg_len != CMSG_LEN(sizeof(ucred)))
      continue;
    ucred cred;
    memcpy(&cred, CMSG_DATA(c), sizeof cred);
    *sender = wire_sender{static_cast<uint32_t>(cred.pid), cred.uid, cred.pid > 0};
  }
  return r;
}

}  // namespace

ssize_t wire_read_some(int fd, void *buf, size_t n, int timeout_ms, wire_sender *sender) {
  uint8_t *p = static_cast<uint8_t *>(buf);
  if (spinning_pays()) {
    int64_t until = monotonic_ns() + kSpinNs;
    do {
      ssize_t r = receive(fd, p, n, MSG_DONTWAIT, sender);
      if (r >= 0) return r;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    } while (monotonic_ns() < until);
  }
  for (;;) {
    if (timeout_ms >= 0) {
      pollfd pfd{fd, POLLIN, 0};
      int pr = poll(&pfd, 1, timeout_ms);
      if (pr < 0 && errno == EINTR) continue;
      if (pr <= 0) return -1;
    }
    ssize_t r = receive(fd, p, n, 0, sender);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

bool wire_read_full(int fd, void *buf, size_t n, int timeout_ms, bool *eof_at_start) {
  uint8_t *p = static_cast<uint8_t *>(buf);
  size_t got = 0;
  if (eof_at_start) *eof_at_start = false;
  while (got < n) {
    ssize_t r = wire_read_some(fd, p + got, n - got, timeout_ms, nullptr);
    if (r < 0) return false;
    if (r == 0) {
      if (got == 0 && eof_at_start) *eof_at_start = true;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

bool wire_read_full_fds(int fd, void *buf, size_t n, int *fds, size_t *n_fds) {
  uint8_t *p = static_cast<uint8_t *>(buf);
  for (size_t got = 0; got < n;) {
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(kWireMaxFds * sizeof(int))];
    iovec iov;
    msghdr msg;
    ssize_t r = receive_with_control(fd, p + got, n - got, MSG_CMSG_CLOEXEC, control, sizeof control, &iov, &msg);
    if (r < 0 && errno == EINTR) continue;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); r > 0 && c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int got_fd;
        memcpy(&got_fd, CMSG_DATA(c) + i * sizeof(int), sizeof got_fd);
        if (*n_fds < kWireMaxFds)
          fds[(*n_fds)++] = got_fd;
        else
          close(got_fd);
      }
    }
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool wire_read_frame(int fd, int timeout_ms, uint8_t **buf, size_t *cap, wire_header *h, bool *eof_at_start) {
  // Room for the frames of most requests from the first read on.
  constexpr size_t kFirstRoom = 16384;
  if (eof_at_start) *eof_at_start = false;
  if (*cap < kFirstRoom) {
    uint8_t *room = static_cast<uint8_t *>(realloc(*buf, kFirstRoom));
    if (!room) return false;
    *buf = room;
    *cap = kFirstRoom;
  }
  size_t got = 0;
  size_t need = kWireHeaderSize;
  while (got < need) {
    ssize_t r = wire_read_some(fd, *buf + got, *cap - got, timeout_ms, nullptr);
    if (r < 0) return false;
    if (r == 0) {
      if (got == 0 && eof_at_start) *eof_at_start = true;
      return false;
    }
    got += static_cast<size_t>(r);
    if (need == kWireHeaderSize && got >= kWireHeaderSize) {
      wire_decode_header(*buf, h);
      if (wire_check_header(h)) return false;
      need = kWireHeaderSize + h->length;
      if (need > *cap) {
        uint8_t *room = static_cast<uint8_t *>(realloc(*buf, need));
        if (!room) return false;
        *buf = room;
        *cap = need;
      }
    }
  }
  return got == need;
}

int64_t wire_now_ns() { return monotonic_ns(); }

int64_t wire_spin_deadline_ns() { return monotonic_ns() + (spinning_pays() ? kSpinNs : 0); }

}  // namespace teesim
