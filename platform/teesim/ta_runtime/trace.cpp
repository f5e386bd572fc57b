// trace_printf: the kit's trace facility. Lines take the form
// "<level letter>/TA: <function>:<line> <text>"; raw lines are the text alone.

#include <stdio.h>
#include <stdlib.h>

#include "tee_ta_api.h"

#include "log_line.h"
#include "log_rotation.h"
#include "teesim_ta_core.h"

namespace {
// Indexed by level; TRACE_MIN lines carry no level of their own.
constexpr char kLevelLetter[] = {'M', 'E', 'I', 'D', 'F'};

// The least important level the daemon keeps (its --ta-trace-level, passed
// as TEESIM_TA_TRACE_LEVEL, 1 to 4); lines above it are not written. Without
// it every line the build compiled in is kept.
int kept_level() {
  static const int level = [] {
    const char *v = getenv("TEESIM_TA_TRACE_LEVEL");
    return v && v[0] >= '0' + TRACE_ERROR && v[0] <= '0' + TRACE_FLOW && !v[1] ? v[0] - '0' : TRACE_FLOW;
  }();
  return level;
}
}  // namespace

extern "C" void trace_printf(const char *func, int line, int level, bool level_ok, const char *fmt, ...) {
  if (!level_ok || level > kept_level()) return;
  char buf[kTeesimLogLineMax];
  size_t used = 0;
  if (func) {
    int l = level < TRACE_MIN ? TRACE_MIN : (level > TRACE_FLOW ? TRACE_FLOW : level);
    int n = snprintf(buf, sizeof buf / 2, "%c/TA: %s:%d ", kLevelLetter[l], func, line);
    used = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof buf / 2 ? static_cast<size_t>(n) : sizeof buf / 2 - 1);
  }
  va_list ap;
  va_start(ap, fmt);
  teesim_log_vline(buf, used, fmt, ap);
  va_end(ap);
}

extern "C" void teesim_trace_prepare(void) {
  (void)kept_level();
  char buf[kTeesimLogLineMax];
  // A line's prefix and the conversions the TAs' lines use most.
  snprintf(buf, sizeof buf, "%c/TA: %s:%d %s %u 0x%x %llu", kLevelLetter[TRACE_INFO], __func__, __LINE__, "text", 1u,
           1u, 1ull);
  teesim_log_rotate_if_due();
}
