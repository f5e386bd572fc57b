/*
 * Charges frame bytes to process-wide counters, and makes a caller wait while the total, the room
 * for large frames or its client's share is too full. The constructor waits until fits agrees and
 * adds to the counters under the same lock; release subtracts the same amounts and wakes the
 * waiters. A move empties its source, so each charge is returned once.
 */
#include "frame_budget.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace teesimd {

namespace {

std::mutex budget_lock;
std::condition_variable budget_freed;
// Guarded by budget_lock: bytes held in all, by large frames, and by each
// client process that holds any.
size_t budget_used = 0;
size_t large_used = 0;
std::map<uint32_t, size_t> client_used;

bool is_large(size_t bytes) { return bytes > kSmallFrame; }

// True when bytes for client fit in the budget and its shares; budget_lock held.
bool fits(size_t bytes, uint32_t client) {
  // No counter passes its limit, so these unsigned subtractions cannot wrap. With a share of 16
  // MiB, a client holding 10 MiB gets 6 more but waits for 7.
  if (kFrameBudget - budget_used < bytes) return false;
  if (is_large(bytes) && kLargeFrameRoom - large_used < bytes) return false;
  auto held = client_used.find(client);
  return kClientShare - (held == client_used.end() ? 0 : held->second) >= bytes;
}

}  // namespace

budget_charge::budget_charge(size_t bytes, uint32_t client, std::chrono::steady_clock::time_point deadline) {
  // This could not fit even with nothing held, so it fails without waiting.
  if (bytes > kClientShare) return;
  std::unique_lock<std::mutex> lock(budget_lock);
  held_ = budget_freed.wait_until(lock, deadline, [bytes, client] { return fits(bytes, client); });
  if (held_ && bytes) {
    budget_used += bytes;
    if (is_large(bytes)) large_used += bytes;
    client_used[client] += bytes;
    bytes_ = bytes;
    client_ = client;
  }
}

budget_charge::~budget_charge() { release(); }

budget_charge::budget_charge(budget_charge &&other) noexcept { take(other); }

budget_charge &budget_charge::operator=(budget_charge &&other) noexcept {
  if (this != &other) {
    release();
    take(other);
  }
  return *this;
}

void budget_charge::take(budget_charge &other) {
  bytes_ = other.bytes_;
  client_ = other.client_;
  held_ = other.held_;
  other.bytes_ = 0;
  other.held_ = false;
}

void budget_charge::release() {
  if (!bytes_) {
    held_ = false;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(budget_lock);
    budget_used -= bytes_;
    if (is_large(bytes_)) large_used -= bytes_;
    auto held = client_used.find(client_);
    if ((held->second -= bytes_) == 0) client_used.erase(held);
  }
  bytes_ = 0;
  held_ = false;
  // Waiters need different sizes and shares, so all of them must check again.
  budget_freed.notify_all();
}

}  // namespace teesimd
