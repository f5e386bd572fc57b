#include "client_area.h"

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <tee_client_api.h>

#include "wire.h"

namespace teesimd {

using namespace teesim;

client_area::~client_area() { close(); }

void client_area::close() {
  if (!is_open()) return;
  channel_unmap(&ch_);
  ::close(ch_.sock);
  ch_.sock = -1;
}

bool client_area::open(int fd, const client_peer &owner) {
  // One area per connection: a child that inherited the connection uses
  // its socket.
  uint32_t result = is_open() ? TEEC_ERROR_BUSY : TEEC_ERROR_OUT_OF_MEMORY;
  int pair[2] = {-1, -1};
  int memfd = -1;
  if (!is_open() && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    if (channel_create(&ch_, pair[0], "teesim-area", &memfd)) {
      result = TEEC_SUCCESS;
      owner_ = owner;
    } else {
      ::close(pair[0]);
      ::close(pair[1]);
    }
  }
  const int fds[2] = {memfd, pair[1]};
  bool sent = wire_send_fds(fd, kArea, reinterpret_cast<const uint8_t *>(&result), sizeof result, fds,
                            result == TEEC_SUCCESS ? 2 : 0);
  if (result == TEEC_SUCCESS) {
    ::close(memfd);  // the mapping stays
    ::close(pair[1]);
  }
  return sent;
}

client_area::event client_area::wait(int fd, int timeout_ms) {
  switch (channel_wait(&ch_, kSideServer, kTurnServer, kTurnServer, timeout_ms, fd)) {
    case kTurnServer: return event::request;
    case kChannelReadable: return event::socket;
    default:  // the time ran out, or the process went away
      return timeout_ms >= 0 && channel_peer_present(&ch_) ? event::quiet : event::ended;
  }
}

bool client_area::take_request(client_frame *f, const char **why) {
  f->sender = wire_sender{owner_.pid, owner_.uid, true};
  // The header once into our memory, then the payload it announces.
  uint8_t head[kWireHeaderSize];
  memcpy(head, channel_frame(&ch_), sizeof head);
  wire_header h;
  wire_decode_header(head, &h);
  if ((*why = wire_check_header(&h))) return false;
  if (kWireHeaderSize + size_t(h.length) > kChannelFrameRoom) {
    *why = "payload length over the area";
    return false;
  }
  f->kind = h.kind;
  f->charge = budget_charge(h.length, owner_.pid,
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameDeadlineMs));
  if (!f->charge.held()) {
    *why = "no room in the frame budget within its deadline";
    return false;
  }
  f->payload.assign(channel_frame(&ch_) + kWireHeaderSize, channel_frame(&ch_) + kWireHeaderSize + h.length);
  // The request is out, and the area ours until the answer: it and what
  // is left of the last answer are wiped now.
  size_t request = kWireHeaderSize + h.length;
  channel_wipe(&ch_, request > answer_size_ ? request : answer_size_);
  return true;
}

bool client_area::answer(uint16_t kind, const iovec *parts, size_t n) {
  answer_size_ = kWireHeaderSize;
  for (size_t i = 0; i < n; ++i) answer_size_ += parts[i].iov_len;
  return channel_send(&ch_, kSideServer, kind, parts, n);
}

}  // namespace teesimd
