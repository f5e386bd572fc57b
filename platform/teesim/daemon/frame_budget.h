// frame_budget.h - the memory all client frames together may hold.
//
// A frame's header declares its payload length before any byte of the
// payload arrives. The daemon charges that length to one budget shared by
// every connection, and allocates only as the bytes come: a client that
// declares large frames and never sends them holds budget, not memory, and
// only until its frame's deadline. The charge is kept until the frame has
// been answered, so requests queued at a busy TA count too.
#ifndef TEESIMD_FRAME_BUDGET_H
#define TEESIMD_FRAME_BUDGET_H

#include <stddef.h>

#include <chrono>

namespace teesimd {

// Payload bytes of all frames being read or served, together.
constexpr size_t kFrameBudget = 64u << 20;

// A charge against the budget, returned when the object goes.
class budget_charge {
 public:
  budget_charge() = default;
  // Waits until bytes fit in the budget or deadline passes; held() tells
  // which. A charge of 0 bytes is always held.
  budget_charge(size_t bytes, std::chrono::steady_clock::time_point deadline);
  ~budget_charge();
  budget_charge(budget_charge &&other) noexcept;
  budget_charge &operator=(budget_charge &&other) noexcept;
  budget_charge(const budget_charge &) = delete;
  budget_charge &operator=(const budget_charge &) = delete;

  bool held() const { return held_; }

 private:
  void release();
  size_t bytes_ = 0;
  bool held_ = false;
};

}  // namespace teesimd

#endif
