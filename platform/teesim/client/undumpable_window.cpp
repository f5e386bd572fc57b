#include "undumpable_window.h"

#include <sys/prctl.h>

#include <mutex>

namespace teesim {

namespace {

std::mutex window_lock;
int open_windows;  // under window_lock
// The process was dumpable by its user (1) when the first window opened.
// 0 and 2 (dumpable for root alone) already keep other processes out.
bool made_undumpable;

}  // namespace

undumpable_window::undumpable_window() {
  std::lock_guard<std::mutex> lock(window_lock);
  if (open_windows++ > 0) return;
  made_undumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1 && prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

undumpable_window::~undumpable_window() {
  std::lock_guard<std::mutex> lock(window_lock);
  if (--open_windows > 0 || !made_undumpable) return;
  prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

}  // namespace teesim
