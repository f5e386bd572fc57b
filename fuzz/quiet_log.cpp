// The daemon's log line for fuzz targets that run daemon code in-process:
// every line is still formatted (a bad argument would show), then dropped,
// so that millions of refused frames do not flood the fuzzer's output.
#include <stdarg.h>
#include <stdio.h>

#include "log_line.h"

void teesim_log_line(const char *fmt, ...) {
  char buf[kTeesimLogLineMax];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
}
