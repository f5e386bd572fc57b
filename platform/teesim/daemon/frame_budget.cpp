#include "frame_budget.h"

#include <condition_variable>
#include <mutex>

namespace teesimd {

namespace {

std::mutex budget_lock;
std::condition_variable budget_freed;
size_t budget_used = 0;  // guarded by budget_lock

}  // namespace

budget_charge::budget_charge(size_t bytes, std::chrono::steady_clock::time_point deadline) {
  if (bytes > kFrameBudget) return;
  std::unique_lock<std::mutex> lock(budget_lock);
  held_ = budget_freed.wait_until(lock, deadline, [bytes] { return kFrameBudget - budget_used >= bytes; });
  if (held_) {
    budget_used += bytes;
    bytes_ = bytes;
  }
}

budget_charge::~budget_charge() { release(); }

budget_charge::budget_charge(budget_charge &&other) noexcept : bytes_(other.bytes_), held_(other.held_) {
  other.bytes_ = 0;
  other.held_ = false;
}

budget_charge &budget_charge::operator=(budget_charge &&other) noexcept {
  if (this != &other) {
    release();
    bytes_ = other.bytes_;
    held_ = other.held_;
    other.bytes_ = 0;
    other.held_ = false;
  }
  return *this;
}

void budget_charge::release() {
  if (!bytes_) {
    held_ = false;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(budget_lock);
    budget_used -= bytes_;
  }
  bytes_ = 0;
  held_ = false;
  budget_freed.notify_all();
}

}  // namespace teesimd
