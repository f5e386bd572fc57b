#include "storage_reserve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tee_ta_api.h"

namespace {

off_t size_of(uint32_t chunks) { return static_cast<off_t>(chunks) * STORAGE_RESERVE_CHUNK_SIZE; }

}  // namespace

bool storage_reserve_open(const std::string &path, storage_reserve *r) {
  r->fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (r->fd < 0) {
    EMSG("cannot open the storage reserve %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  struct stat st {};
  // Whatever an earlier run left is trusted up to whole chunks; blocks are
  // then taken for the rest.
  r->chunks = fstat(r->fd, &st) == 0 ? static_cast<uint32_t>(st.st_size / STORAGE_RESERVE_CHUNK_SIZE) : 0;
  if (r->chunks > STORAGE_RESERVE_CHUNKS) r->chunks = STORAGE_RESERVE_CHUNKS;
  if (ftruncate(r->fd, size_of(r->chunks)) != 0) r->chunks = 0;
  storage_reserve_refill(r);
  if (r->chunks < STORAGE_RESERVE_CHUNKS)
    IMSG("storage reserve holds %u of %u chunks: the file system is full", r->chunks, STORAGE_RESERVE_CHUNKS);
  return true;
}

bool storage_reserve_release(storage_reserve *r) {
  if (r->fd < 0 || r->chunks == 0) return false;
  if (ftruncate(r->fd, size_of(r->chunks - 1)) != 0) return false;
  --r->chunks;
  return true;
}

void storage_reserve_refill(storage_reserve *r) {
  // posix_fallocate takes real blocks (a sparse file would hold none).
  while (r->fd >= 0 && r->chunks < STORAGE_RESERVE_CHUNKS &&
         posix_fallocate(r->fd, size_of(r->chunks), STORAGE_RESERVE_CHUNK_SIZE) == 0) {
    ++r->chunks;
  }
  if (r->fd >= 0) (void)ftruncate(r->fd, size_of(r->chunks));
}

void storage_reserve_close(storage_reserve *r) {
  if (r->fd >= 0) close(r->fd);
  r->fd = -1;
  r->chunks = 0;
}
