#include "readlink_hook.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

ReadlinkMode readlink_mode = ReadlinkMode::pass_through;
std::atomic<int> exe_link_reads{0};

std::string long_link_target() {
  std::string t = "/";
  while (t.size() < 5000) t += static_cast<char>('a' + t.size() % 26);
  return t;
}

// The kernel's readlinkat, past the hook below. readlinkat rather than
// readlink: AArch64 has only the former.
static long real_readlink(const char *path, char *buf, size_t len) {
  return syscall(SYS_readlinkat, AT_FDCWD, path, buf, len);
}

std::string real_exe_path() {
  char buf[8192];
  const long n = real_readlink("/proc/self/exe", buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

extern "C" ssize_t readlink(const char *__restrict path, char *__restrict buf, size_t len) noexcept {
  const size_t plen = strlen(path);
  const bool exe_link = strncmp(path, "/proc/", 6) == 0 && plen > 4 && strcmp(path + plen - 4, "/exe") == 0;
  if (exe_link) ++exe_link_reads;
  if (exe_link && readlink_mode == ReadlinkMode::fail_eacces) {
    errno = EACCES;
    return -1;
  }
  if (exe_link && readlink_mode == ReadlinkMode::long_target) {
    const std::string t = long_link_target();
    const size_t n = std::min(len, t.size());  // readlink truncates silently
    memcpy(buf, t.data(), n);
    return static_cast<ssize_t>(n);
  }
  return real_readlink(path, buf, len);
}
