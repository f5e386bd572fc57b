// tee_random.h - the provider's random generator: every byte from the TEE.
//
// "VORLU-TEE-RAND" is an EVP_RAND whose bytes come from crypto_engine's
// random command (vorlu_tee_algo_random, at most 4096 bytes a call, so a
// larger request takes several). It has no state of its own to seed:
// instantiation only marks it ready, reseeding and additional input change
// nothing, a parent given to it is not used. It can stand in two places of
// OpenSSL's generator chain (docs/openssl_provider.md):
//   - as the generator itself (the random section's `random`), so every
//     RAND_bytes asks the TEE;
//   - as the seed source of OpenSSL's own DRBGs (`seed`), through
//     get_seed/clear_seed, so the TEE seeds and OpenSSL expands.
// A failed call to the TEE fails the request with the TEE's result on the
// error queue and the output wiped: never bytes that did not come from it.
#ifndef VORLU_PROVIDER_TEE_RANDOM_H
#define VORLU_PROVIDER_TEE_RANDOM_H

#include <openssl/core.h>

namespace vorlu_provider {

// The EVP_RAND dispatch table; its provider context is a provider_core.
extern const OSSL_DISPATCH tee_random_functions[];

}  // namespace vorlu_provider

#endif
