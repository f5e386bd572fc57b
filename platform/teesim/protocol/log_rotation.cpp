#include "log_rotation.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct rotation_config {
  bool enabled = false;
  off_t max_bytes = 0;
  char path[4096] = {};
  char rotated[4096 + 2] = {};  // <path>.1
  char dir[4096] = {};          // locked while one writer rotates
};

rotation_config read_config() {
  rotation_config c;
  const char *path = getenv("TEESIM_LOG");
  const char *max = getenv("TEESIM_LOG_MAX");
  if (!path || path[0] != '/' || !max || !*max) return c;
  char *end = nullptr;
  long long bytes = strtoll(max, &end, 10);
  size_t len = strlen(path);
  if (*end || bytes <= 0 || len >= sizeof c.path) return c;
  memcpy(c.path, path, len + 1);
  snprintf(c.rotated, sizeof c.rotated, "%s.1", path);
  memcpy(c.dir, path, len + 1);
  char *slash = strrchr(c.dir, '/');
  slash[slash == c.dir ? 1 : 0] = '\0';
  c.max_bytes = static_cast<off_t>(bytes);
  c.enabled = true;
  return c;
}

// Read once per process, at its first line.
const rotation_config &config() {
  static const rotation_config c = read_config();
  return c;
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void teesim_log_rotate_if_due() {
  const rotation_config &c = config();
  if (!c.enabled) return;
  struct stat mine;
  if (fstat(2, &mine) != 0 || !S_ISREG(mine.st_mode) || mine.st_size <= c.max_bytes) return;
  // Writers in other processes rotate too: one at a time, under a lock on
  // the log's directory, and only the file that is still <log> is renamed.
  int dir_fd = open(c.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  if (flock(dir_fd, LOCK_EX) == 0) {
    struct stat current;
    if (stat(c.path, &current) == 0 && same_file(current, mine)) rename(c.path, c.rotated);
    int fd = open(c.path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      struct stat out;
      // A TA's standard output is its standard error: it moves with it.
      if (fstat(1, &out) == 0 && same_file(out, mine)) dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    flock(dir_fd, LOCK_UN);
  }
  close(dir_fd);
}
