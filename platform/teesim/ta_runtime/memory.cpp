// TEE_Mem* over the C library; TEE_MemCompare is not constant-time, as in
// the GlobalPlatform definition (TAs compare secrets with their own code).

#include <string.h>

#include "tee_ta_api.h"

extern "C" void TEE_MemMove(void *dest, const void *src, size_t size) {
  if (size) memmove(dest, src, size);
}

extern "C" void TEE_MemFill(void *buffer, uint32_t x, size_t size) {
  if (size) memset(buffer, static_cast<unsigned char>(x), size);
}

extern "C" int32_t TEE_MemCompare(const void *buffer1, const void *buffer2, size_t size) {
  if (!size) return 0;
  int r = memcmp(buffer1, buffer2, size);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
