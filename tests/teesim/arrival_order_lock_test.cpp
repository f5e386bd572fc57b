// The lock every request to a TA instance takes: waiters get it in the
// order they asked for it, and a holder that lets go and asks again goes
// behind those already waiting.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "arrival_order_lock.h"
#include "test_support.h"

namespace {

using teesimd::arrival_order_lock;

// Threads that each take the lock once and note their number, started one
// by one, each only once the one before waits.
struct takers {
  arrival_order_lock &lock;
  std::vector<int> order;  // guarded by lock
  std::vector<std::thread> threads;

  void start(int n) {
    for (int i = 0; i < n; ++i) {
      const size_t before = lock.waiting();
      threads.emplace_back([this, i] {
        std::lock_guard<arrival_order_lock> held(lock);
        order.push_back(i);
      });
      ASSERT_TRUE(teesim_test::wait_until([&] { return lock.waiting() == before + 1; }));
    }
  }
  void join() {
    for (std::thread &t : threads) t.join();
  }
};

TEST(ArrivalOrderLock, WaitersTakeItInTheirOrderOfArrival) {
  arrival_order_lock lock;
  lock.lock();
  takers t{lock, {}, {}};
  t.start(8);
  EXPECT_EQ(lock.waiting(), 8u);
  lock.unlock();
  t.join();
  EXPECT_EQ(t.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(lock.waiting(), 0u);
}

TEST(ArrivalOrderLock, AHolderThatAsksAgainGoesBehindTheWaiters) {
  arrival_order_lock lock;
  lock.lock();
  takers t{lock, {}, {}};
  t.start(2);
  lock.unlock();
  lock.lock();  // handed on already: waits for both
  t.order.push_back(-1);
  lock.unlock();
  t.join();
  EXPECT_EQ(t.order, (std::vector<int>{0, 1, -1}));
}

TEST(ArrivalOrderLock, TryLockTakesOnlyAFreeLock) {
  arrival_order_lock lock;
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  std::thread other([&] { EXPECT_FALSE(lock.try_lock()); });
  other.join();
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
