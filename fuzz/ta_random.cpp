// A TEE_GenerateRandom for the fuzz targets that call TA code in-process:
// the same input always draws the same bytes, so that a crash reproduces
// from its input alone. Each target reseeds it at the start of every input.
#include "ta_random.h"

#include <stddef.h>
#include <stdint.h>

namespace {
uint64_t state = 1;
}

void fuzz_random_reseed(uint64_t seed) { state = seed | 1; }

extern "C" void TEE_GenerateRandom(void *randomBuffer, size_t randomBufferLen) {
  uint8_t *out = static_cast<uint8_t *>(randomBuffer);
  for (size_t i = 0; i < randomBufferLen; ++i) {
    // xorshift64*: not for secrets, only for repeatable draws.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    out[i] = static_cast<uint8_t>((state * 0x2545F4914F6CDD1DULL) >> 56);
  }
}
