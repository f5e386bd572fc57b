// The kit's trace function for fuzz targets that run TA code in-process:
// every line is still formatted (a bad argument would show), then dropped,
// so that millions of refusals do not flood the fuzzer's output.
#include <stdarg.h>
#include <stdio.h>

#include "tee_ta_api.h"

extern "C" void trace_printf(const char *func, int line, int level, bool level_ok, const char *fmt, ...) {
  (void)func;
  (void)line;
  (void)level;
  if (!level_ok) return;
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
}
