// trace_printf: the kit's trace facility. Lines take the form
// "<level letter>/TA: <function>:<line> <text>"; raw lines are the text alone.

#include <stdio.h>

#include "tee_ta_api.h"

#include "log_line.h"

namespace {
// Indexed by level; TRACE_MIN lines carry no level of their own.
constexpr char kLevelLetter[] = {'M', 'E', 'I', 'D', 'F'};
}

extern "C" void trace_printf(const char *func, int line, int level, bool level_ok,
                             const char *fmt, ...) {
  if (!level_ok) return;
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
