// arrival_order_lock.h - a lock taken in the order it was asked for: the
// requests of every session of one TA instance reach it one at a time, in
// their order of arrival, as OP-TEE serves a busy single-instance TA. A
// plain mutex lets a thread that has just released it take it again before
// the ones waiting, so a stream's back-to-back requests could keep another
// session's request out indefinitely.
//
// Each waiter sleeps on a condition of its own and the lock is handed to it
// directly: an unlock wakes exactly the next waiter, none other.
#ifndef TEESIMD_ARRIVAL_ORDER_LOCK_H
#define TEESIMD_ARRIVAL_ORDER_LOCK_H

#include <stddef.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace teesimd {

class arrival_order_lock {
 public:
  arrival_order_lock() = default;
  arrival_order_lock(const arrival_order_lock &) = delete;
  arrival_order_lock &operator=(const arrival_order_lock &) = delete;

  // Takes the lock after every caller that asked for it before.
  void lock();
  // Takes the lock when it is free and nobody waits for it.
  bool try_lock();
  // Hands the lock to the longest waiter, or frees it. Held by the caller.
  void unlock();
  // The callers waiting for it (not counting the holder).
  size_t waiting() const;

 private:
  struct waiter {
    std::condition_variable turn;
    bool given = false;
  };
  mutable std::mutex state_;
  bool held_ = false;
  std::deque<waiter *> queue_;
};

}  // namespace teesimd

#endif
