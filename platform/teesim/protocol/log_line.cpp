#include "log_line.h"

#include "log_rotation.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Lines gathered for one write; `gathered` counts the bytes and only grows
// once a line is whole in the buffer, so a signal handler that flushes sees
// whole lines.
constexpr size_t kGatherRoom = 16 * kTeesimLogLineMax;
char gather_buf[kGatherRoom];
volatile size_t gathered = 0;
volatile bool gathering = false;

void write_all(const char *p, size_t len) {
  while (len) {
    ssize_t w = write(2, p, len);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log
    }
    p += w;
    len -= static_cast<size_t>(w);
  }
}

void write_gathered() {
  size_t len = gathered;
  if (len) write_all(gather_buf, len);
  gathered = 0;
}

}  // namespace

void teesim_log_vline(char *buf, size_t used, const char *fmt, va_list ap) {
  int n = vsnprintf(buf + used, kTeesimLogLineMax - used, fmt, ap);
  size_t len = used + (n < 0 ? 0 : static_cast<size_t>(n));
  if (len > kTeesimLogLineMax - 2) len = kTeesimLogLineMax - 2;  // room for the newline
  if (len == 0 || buf[len - 1] != '\n') buf[len++] = '\n';
  if (gathering) {
    if (gathered + len > kGatherRoom) write_gathered();
    memcpy(gather_buf + gathered, buf, len);
    gathered = gathered + len;
    return;
  }
  write_all(buf, len);
  teesim_log_rotate_if_due();
}

void teesim_log_gather() { gathering = true; }

void teesim_log_flush() {
  bool had = gathered != 0;
  write_gathered();
  gathering = false;
  if (had) teesim_log_rotate_if_due();
}

void teesim_log_line(const char *fmt, ...) {
  char buf[kTeesimLogLineMax];
  va_list ap;
  va_start(ap, fmt);
  teesim_log_vline(buf, 0, fmt, ap);
  va_end(ap);
}
