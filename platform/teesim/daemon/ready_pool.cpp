#include "ready_pool.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace teesimd {

namespace {

struct slot {
  ta_process process;  // pid -1: none held
  bool starting = false;
};

std::mutex pool_lock;
std::condition_variable pool_changed;  // a start has finished
std::map<std::string, slot> pool;  // by binary path
bool ended = false;

// Stores a process the spawner started; pool_lock not held.
void keep(const std::string &path, ta_process *p) {
  {
    std::lock_guard<std::mutex> lock(pool_lock);
    slot &s = pool[path];
    s.starting = false;
    if (ended || s.process.pid > 0)
      let_go(p);
    else
      s.process = *p;
  }
  pool_changed.notify_all();
}

}  // namespace

bool take_ready(const std::string &path, const binary_id &binary, ta_process *out) {
  std::unique_lock<std::mutex> lock(pool_lock);
  auto it = pool.find(path);
  if (it == pool.end()) return false;
  // A start on its way is the one the spawner would finish first anyway.
  pool_changed.wait(lock, [&] { return !it->second.starting; });
  ta_process &held = it->second.process;
  if (held.pid <= 0) return false;
  if (!same_binary(held.binary, binary)) {
    let_go(&held);
    return false;
  }
  *out = held;
  held = ta_process{};
  return true;
}

void prepare_ready(const std::string &path) {
  binary_id binary;
  if (!read_binary_id(path, &binary)) return;
  {
    std::lock_guard<std::mutex> lock(pool_lock);
    slot &s = pool[path];
    if (ended || s.starting || s.process.pid > 0) return;
    s.starting = true;
  }
  spawn_ta_process_later(path, binary, [path](ta_process *p) { keep(path, p); });
}

void end_ready_pool() {
  std::lock_guard<std::mutex> lock(pool_lock);
  ended = true;
  for (auto &entry : pool) let_go(&entry.second.process);
}

}  // namespace teesimd
