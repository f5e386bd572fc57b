#include "undumpable_window.h"

#include <sys/prctl.h>

#include <mutex>

namespace teesim {

namespace {

std::mutex window_lock;
int open_windows;  // under window_lock
int dumpable_before;

}  // namespace

undumpable_window::undumpable_window() {
  std::lock_guard<std::mutex> lock(window_lock);
  if (open_windows++ > 0) return;
  dumpable_before = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  if (dumpable_before > 0) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

undumpable_window::~undumpable_window() {
  std::lock_guard<std::mutex> lock(window_lock);
  if (--open_windows > 0) return;
  if (dumpable_before > 0) prctl(PR_SET_DUMPABLE, dumpable_before, 0, 0, 0);
}

}  // namespace teesim
