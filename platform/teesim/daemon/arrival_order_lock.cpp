#include "arrival_order_lock.h"

namespace teesimd {

void arrival_order_lock::lock() {
  std::unique_lock<std::mutex> l(state_);
  if (!held_ && queue_.empty()) {
    held_ = true;
    return;
  }
  waiter self;
  queue_.push_back(&self);
  self.turn.wait(l, [&self] { return self.given; });
  // held_ stayed true: the lock passed from the last holder to this caller.
}

bool arrival_order_lock::try_lock() {
  std::lock_guard<std::mutex> l(state_);
  if (held_ || !queue_.empty()) return false;
  held_ = true;
  return true;
}

void arrival_order_lock::unlock() {
  std::lock_guard<std::mutex> l(state_);
  if (queue_.empty()) {
    held_ = false;
    return;
  }
  waiter *next = queue_.front();
  queue_.pop_front();
  next->given = true;
  next->turn.notify_one();
}

size_t arrival_order_lock::waiting() const {
  std::lock_guard<std::mutex> l(state_);
  return queue_.size();
}

}  // namespace teesimd
