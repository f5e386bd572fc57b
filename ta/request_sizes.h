/*
 * request_sizes.h - memory-reference sizes as the 32-bit lengths that the
 * layers below the handlers take.
 *
 * A TEE_Param's size is a size_t (TEE Internal Core API 1.3: 64 bits on
 * AArch64), while the glue and the algorithm modules take 32-bit lengths,
 * as every client of this TA sends them. No size is narrowed silently.
 */
#ifndef CRYPTO_ENGINE_REQUEST_SIZES_H
#define CRYPTO_ENGINE_REQUEST_SIZES_H

#include "tee_headers.h"

/* True when an input of this size can be handed on whole as a 32-bit
 * length. Handlers refuse a larger input with TEE_ERROR_BAD_PARAMETERS and
 * no trace line, like the other refusals no client of this TA can reach. */
inline bool input_size_fits(size_t size)
{
  return size <= UINT32_MAX;
}

/* An output buffer's capacity as a 32-bit length: a larger buffer is used
 * up to UINT32_MAX bytes, more than any result of this TA. */
inline uint32_t output_capacity(size_t size)
{
  return size <= UINT32_MAX ? static_cast<uint32_t>(size) : UINT32_MAX;
}

#endif /* CRYPTO_ENGINE_REQUEST_SIZES_H */
