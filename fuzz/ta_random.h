// Repeatable random bytes for TA code under a fuzzer (see ta_random.cpp).
#ifndef FUZZ_TA_RANDOM_H
#define FUZZ_TA_RANDOM_H

#include <stdint.h>

// Restarts the sequence TEE_GenerateRandom draws from.
void fuzz_random_reseed(uint64_t seed);

#endif
