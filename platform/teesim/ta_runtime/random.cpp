// TEE_GenerateRandom from the kernel's generator. getrandom(2) on the urandom
// pool blocks only until the pool is first initialised; a failure other than
// an interruption means there is no source at all, which the GlobalPlatform
// API reports by a panic.

#include <errno.h>
#include <sys/random.h>

#include "tee_ta_api.h"

extern "C" void TEE_GenerateRandom(void *randomBuffer, size_t randomBufferLen) {
  unsigned char *out = static_cast<unsigned char *>(randomBuffer);
  while (randomBufferLen) {
    ssize_t n = getrandom(out, randomBufferLen, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      TEE_Panic(TEE_ERROR_GENERIC);
    }
    out += n;
    randomBufferLen -= static_cast<size_t>(n);
  }
}
