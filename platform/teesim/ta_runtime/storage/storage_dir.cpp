#include "storage_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// mkdir 0700 unless it exists; then it must be our own directory, not a
// link, and is narrowed to 0700.
bool make_private_dir(const std::string &path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    EMSG("cannot create %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    EMSG("%s is not a directory of this user", path.c_str());
    return false;
  }
  if ((st.st_mode & 07777) != 0700 && chmod(path.c_str(), 0700) != 0) {
    EMSG("cannot set mode 0700 on %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

TEE_Result storage_dir_prepare(const char *name, std::string *dir) {
  char base[4096] = {};
  size_t len = sizeof base;
  if (TEE_GetPropertyAsString(TEE_PROPSET_TEE_IMPLEMENTATION, "teesim.storage.dir", base, &len) != TEE_SUCCESS ||
      base[0] == '\0') {
    EMSG("no storage directory (teesim.storage.dir)");
    return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  }
  // The daemon normally made the storage directory already; only a missing
  // one is created, an existing one is left as its owner set it up.
  struct stat st;
  if (stat(base, &st) != 0 && !make_private_dir(base)) return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  std::string own = std::string(base) + "/" + name;
  if (!make_private_dir(own)) return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  *dir = own;
  return TEE_SUCCESS;
}

int storage_dir_lock(const std::string &dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int rc = fd < 0 ? -1 : 0;
  while (rc == 0 && flock(fd, LOCK_EX) != 0) rc = errno == EINTR ? 0 : -1;
  if (rc == 0) return fd;
  EMSG("cannot lock %s: %s", dir.c_str(), strerror(errno));
  if (fd >= 0) close(fd);
  return -1;
}
