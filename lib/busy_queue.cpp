#include "busy_queue.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>

namespace {

struct Place {
  TEEC_UUID uuid;
  uint64_t ticket;
};

std::mutex queue_lock;
std::condition_variable queue_moved;
std::list<Place> queue;  // every waiting thread of the process, oldest first
uint64_t last_ticket = 0;

bool same_ta(const TEEC_UUID &a, const TEEC_UUID &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Under queue_lock: whether ticket is the oldest place for uuid.
bool first_for(const TEEC_UUID &uuid, uint64_t ticket) {
  for (const Place &p : queue)
    if (same_ta(p.uuid, uuid)) return p.ticket == ticket;
  return false;
}

}  // namespace

uint64_t busy_queue_join(const TEEC_UUID &uuid) {
  std::lock_guard<std::mutex> hold(queue_lock);
  queue.push_back(Place{uuid, ++last_ticket});
  return last_ticket;
}

int64_t busy_queue_wait_turn(const TEEC_UUID &uuid, uint64_t ticket, uint64_t limit_us) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> hold(queue_lock);
  if (first_for(uuid, ticket)) return 0;
  const Clock::time_point start = Clock::now();
  if (!queue_moved.wait_for(hold, std::chrono::microseconds(limit_us), [&] { return first_for(uuid, ticket); }))
    return -1;
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

void busy_queue_leave(uint64_t ticket) {
  {
    std::lock_guard<std::mutex> hold(queue_lock);
    queue.remove_if([ticket](const Place &p) { return p.ticket == ticket; });
  }
  queue_moved.notify_all();
}
