#include "log_line.h"

#include "log_rotation.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

void teesim_log_vline(char *buf, size_t used, const char *fmt, va_list ap) {
  int n = vsnprintf(buf + used, kTeesimLogLineMax - used, fmt, ap);
  size_t len = used + (n < 0 ? 0 : static_cast<size_t>(n));
  if (len > kTeesimLogLineMax - 2) len = kTeesimLogLineMax - 2;  // room for the newline
  if (len == 0 || buf[len - 1] != '\n') buf[len++] = '\n';
  const char *p = buf;
  while (len) {
    ssize_t w = write(2, p, len);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log
    }
    p += w;
    len -= static_cast<size_t>(w);
  }
  teesim_log_rotate_if_due();
}

void teesim_log_line(const char *fmt, ...) {
  char buf[kTeesimLogLineMax];
  va_list ap;
  va_start(ap, fmt);
  teesim_log_vline(buf, 0, fmt, ap);
  va_end(ap);
}
