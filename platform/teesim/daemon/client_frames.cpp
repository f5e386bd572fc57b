#include "client_frames.h"

#include <algorithm>
#include <chrono>

namespace teesimd {

using namespace teesim;
using std::chrono::steady_clock;

namespace {

// Bytes asked of the socket at a time: the buffer never runs far ahead of
// what has arrived.
constexpr size_t kChunk = 64u << 10;

bool same_sender(const wire_sender &a, const wire_sender &b) {
  return a.known == b.known && a.pid == b.pid && a.uid == b.uid;
}

// Reads some of the n bytes at p before the deadline. Returns the count (> 0)
// or 0 with *why set.
size_t read_before(int fd, uint8_t *p, size_t n, steady_clock::time_point deadline, const wire_sender &sender,
                   const char **why) {
  // Rounded up, so that a wait that runs out has reached the deadline.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
  if (left.count() <= 0) {
    *why = "frame not complete within its deadline";
    return 0;
  }
  wire_sender from;
  ssize_t r = wire_read_some(fd, p, n, static_cast<int>(left.count()), &from);
  if (r < 0) {
    *why = steady_clock::now() >= deadline ? "frame not complete within its deadline" : "read failed";
    return 0;
  }
  if (r == 0) {
    *why = "stream ended inside a frame";
    return 0;
  }
  if (!same_sender(from, sender)) {
    *why = "frame sent by more than one process";
    return 0;
  }
  return static_cast<size_t>(r);
}

}  // namespace

frame_read read_client_frame(int fd, client_frame *out, const char **why, int first_byte_ms) {
  uint8_t head[kWireHeaderSize];
  ssize_t first = wire_read_some(fd, head, sizeof head, first_byte_ms, &out->sender);
  if (first <= 0) return frame_read::ended;
  const steady_clock::time_point deadline = steady_clock::now() + std::chrono::milliseconds(kFrameDeadlineMs);
  for (size_t got = static_cast<size_t>(first); got < sizeof head;) {
    size_t r = read_before(fd, head + got, sizeof head - got, deadline, out->sender, why);
    if (r == 0) return frame_read::refused;
    got += r;
  }
  wire_header h;
  wire_decode_header(head, &h);
  if ((*why = wire_check_header(&h))) return frame_read::refused;
  out->kind = h.kind;
  out->charge = budget_charge(h.length, out->sender.pid, deadline);
  if (!out->charge.held()) {
    *why = "no room in the frame budget within its deadline";
    return frame_read::refused;
  }
  wiped_bytes &p = out->payload;
  p.clear();
  while (p.size() < h.length) {
    size_t at = p.size();
    size_t n = std::min<size_t>(kChunk, h.length - at);
    if (p.capacity() < at + n) p.reserve(std::min<size_t>(h.length, std::max(2 * p.capacity(), at + n)));
    p.resize(at + n);
    size_t r = read_before(fd, p.data() + at, n, deadline, out->sender, why);
    if (r == 0) return frame_read::refused;
    p.resize(at + r);
  }
  return frame_read::frame;
}

}  // namespace teesimd
