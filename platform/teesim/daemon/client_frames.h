// client_frames.h - reading a client's frames.
//
// Each frame is read as its bytes arrive: its declared length is charged to
// the frame budget, not allocated, and the buffer grows with what came. Once
// its first byte is in, the whole frame must arrive within kFrameDeadlineMs,
// any wait for budget included, however the client paces its bytes. Every
// byte of a frame must come from one process; the kernel names it.
#ifndef TEESIMD_CLIENT_FRAMES_H
#define TEESIMD_CLIENT_FRAMES_H

#include <stdint.h>

#include <vector>

#include "frame_budget.h"
#include "wire.h"
#include "wiped_bytes.h"

namespace teesimd {

constexpr int kFrameDeadlineMs = 10000;

struct client_frame {
  uint16_t kind = 0;
  teesim::wiped_bytes payload;              // wiped when released (wiped_bytes.h)
  teesim::wire_sender sender{0, 0, false};  // the process that sent its bytes
  budget_charge charge;                     // its payload's share of the budget
};

enum class frame_read {
  frame,    // *out holds a frame whose header is valid
  ended,    // the stream ended or failed between frames
  refused,  // *why tells why, for the log
};

// Reads the next frame from fd (a socket with SO_PASSCRED), waiting for its
// first byte at most first_byte_ms (< 0: forever; past it: ended). May throw
// std::bad_alloc.
frame_read read_client_frame(int fd, client_frame *out, const char **why, int first_byte_ms);

}  // namespace teesimd

#endif
