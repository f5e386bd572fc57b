#include "device_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool read_exact(int fd, uint8_t *buf, size_t len) {
  while (len > 0) {
    const ssize_t got = read(fd, buf, len);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    len -= static_cast<size_t>(got);
  }
  return true;
}

bool write_exact(int fd, const uint8_t *buf, size_t len) {
  while (len > 0) {
    const ssize_t put = write(fd, buf, len);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    buf += put;
    len -= static_cast<size_t>(put);
  }
  return true;
}

// 1: key read; 0: no such file; -1: a file that is not a usable key.
int read_key_file(const std::string &path, uint8_t key[DEVICE_KEY_SIZE]) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  struct stat st;
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == DEVICE_KEY_SIZE &&
                  read_exact(fd, key, DEVICE_KEY_SIZE);
  close(fd);
  return ok ? 1 : -1;
}

bool sync_dir(const std::string &dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

TEE_Result device_key_read(const std::string &dir, uint8_t key[DEVICE_KEY_SIZE], bool *found) {
  const std::string path = dir + "/device.key";
  const int got = read_key_file(path, key);
  *found = got == 1;
  if (got >= 0) return TEE_SUCCESS;
  EMSG("device key %s cannot be read", path.c_str());
  return TEE_ERROR_STORAGE_NOT_AVAILABLE;
}

TEE_Result device_key_write(const std::string &dir, const uint8_t key[DEVICE_KEY_SIZE]) {
  const std::string path = dir + "/device.key";
  const std::string tmp = path + ".new." + std::to_string(getpid());
  unlink(tmp.c_str());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && write_exact(fd, key, DEVICE_KEY_SIZE) && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  ok = ok && link(tmp.c_str(), path.c_str()) == 0;
  int err = errno;
  unlink(tmp.c_str());
  if (ok && !sync_dir(dir)) {
    ok = false;
    err = errno;
  }
  if (ok) return TEE_SUCCESS;
  EMSG("device key %s cannot be made: %s", path.c_str(), strerror(err));
  return TEE_ERROR_STORAGE_NOT_AVAILABLE;
}
