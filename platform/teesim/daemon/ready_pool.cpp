#include "ready_pool.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "log_line.h"

namespace teesimd {

namespace {

struct slot {
  std::deque<ta_process> ready;  // oldest first
  size_t starting = 0;           // starts on their way
};

std::mutex pool_lock;
std::condition_variable pool_changed;  // a start has finished
std::map<std::string, slot> pool;      // by binary path
bool ended = false;

// Stores a process the spawner started (pid -1: it could not start);
// pool_lock not held.
void keep(const std::string &path, ta_process *p) {
  {
    std::lock_guard<std::mutex> lock(pool_lock);
    slot &s = pool[path];
    --s.starting;
    if (ended || p->pid <= 0)
      let_go(p);
    else
      s.ready.push_back(*p);
  }
  pool_changed.notify_all();
}

}  // namespace

bool take_ready(const std::string &path, const binary_id &binary, ta_process *out) {
  std::unique_lock<std::mutex> lock(pool_lock);
  auto it = pool.find(path);
  if (it == pool.end()) return false;
  slot &s = it->second;
  // A start on its way is the one the spawner would finish first anyway.
  pool_changed.wait(lock, [&] { return !s.ready.empty() || s.starting == 0; });
  while (!s.ready.empty()) {
    ta_process held = s.ready.front();
    s.ready.pop_front();
    if (!process_running(held.pid)) {
      // It would never answer the word to create its instance.
      teesim_log_line("teesimd: ready process %d of %s stopped or ended; not used", static_cast<int>(held.pid),
                      path.c_str());
      kill_and_let_go(&held);
      continue;
    }
    if (same_binary(held.binary, binary)) {
      *out = held;
      return true;
    }
    let_go(&held);
  }
  return false;
}

void prepare_ready(const std::string &path, size_t wanted) {
  if (wanted > kReadyPerBinary) wanted = kReadyPerBinary;
  binary_id binary;
  if (!read_binary_id(path, &binary)) return;
  size_t more;
  {
    std::lock_guard<std::mutex> lock(pool_lock);
    slot &s = pool[path];
    size_t held = s.ready.size() + s.starting;
    if (ended || held >= wanted) return;
    more = wanted - held;
    s.starting += more;
  }
  for (size_t i = 0; i < more; ++i) spawn_ta_process_later(path, binary, [path](ta_process *p) { keep(path, p); });
}

void end_ready_pool() {
  std::lock_guard<std::mutex> lock(pool_lock);
  ended = true;
  for (auto &entry : pool)
    for (ta_process &p : entry.second.ready) let_go(&p);
}

}  // namespace teesimd
