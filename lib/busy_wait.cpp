#include "busy_wait.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>

uint32_t busy_wait_bound_ms() {
  const char *text = getenv("VORLU_TEE_BUSY_WAIT_MS");
  if (text == nullptr || *text == '\0') return kDefaultBusyWaitMs;
  uint64_t value = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kDefaultBusyWaitMs;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > kLongestBusyWaitMs) value = kLongestBusyWaitMs;
  }
  return static_cast<uint32_t>(value);
}

uint64_t busy_pause_us(uint64_t spent_us, uint64_t bound_us) {
  if (spent_us >= bound_us) return 0;
  // spent + first: 100, 200, 400, ... for a thread that only paused; a
  // thread that waited behind others starts at the longest pause at once.
  const uint64_t grown = spent_us + kFirstBusyPauseUs;
  const uint64_t pause = grown < kLongestBusyPauseUs ? grown : kLongestBusyPauseUs;
  const uint64_t left = bound_us - spent_us;
  return pause < left ? pause : left;
}

void busy_pause(uint64_t us) {
  timespec want{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000 * 1000)};
  timespec left{};
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}
