// frame_budget.h - the memory all client frames together may hold.
//
// A frame's header declares its payload length before any byte of the
// payload arrives. The daemon charges that length to one budget shared by
// every connection, and allocates only as the bytes come: a client that
// declares large frames and never sends them holds budget, not memory, and
// only until its frame's deadline. The charge is kept until the frame has
// been answered, so requests queued at a busy TA count too.
//
// So that no client can hold the budget from the others, it is shared:
// - the frames of one client process (the pid the kernel names for their
//   bytes) hold at most kClientShare together;
// - large frames (over kSmallFrame) hold at most kLargeFrameRoom together,
//   so the rest stays for small ones: an ordinary call, a few KiB, finds
//   room however many large frames are declared.
// A charge that does not fit waits for room until its deadline.
#ifndef TEESIMD_FRAME_BUDGET_H
#define TEESIMD_FRAME_BUDGET_H

#include <stddef.h>
#include <stdint.h>

#include <chrono>

namespace teesimd {

// Payload bytes of all frames being read or served, together.
constexpr size_t kFrameBudget = 64u << 20;
// What the frames of one client process may hold together.
constexpr size_t kClientShare = kFrameBudget / 4;
// Frames up to this payload are small: every call without a large memref.
constexpr size_t kSmallFrame = 64u << 10;
// What large frames may hold together; the rest is kept for small ones.
constexpr size_t kLargeFrameRoom = kFrameBudget - (8u << 20);

// A charge against the budget, returned when the object goes.
class budget_charge {
 public:
  budget_charge() = default;
  // Waits until bytes for a frame of client pid fit in the budget (and in
  // its shares) or deadline passes; held() tells which. A charge of 0 bytes
  // is always held.
  budget_charge(size_t bytes, uint32_t client, std::chrono::steady_clock::time_point deadline);
  ~budget_charge();
  budget_charge(budget_charge &&other) noexcept;
  budget_charge &operator=(budget_charge &&other) noexcept;
  budget_charge(const budget_charge &) = delete;
  budget_charge &operator=(const budget_charge &) = delete;

  bool held() const { return held_; }

 private:
  void release();
  void take(budget_charge &other);
  size_t bytes_ = 0;
  uint32_t client_ = 0;
  bool held_ = false;
};

}  // namespace teesimd

#endif
