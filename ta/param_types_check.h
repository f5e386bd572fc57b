/*
 * param_types_check.h - the first step of every handler: the whole types
 * word must equal the handler's own.
 *
 * A macro rather than a function because the trace line names the writing
 * function, and the line must name the handler that refused the request.
 */
#ifndef CRYPTO_ENGINE_PARAM_TYPES_CHECK_H
#define CRYPTO_ENGINE_PARAM_TYPES_CHECK_H

#include "tee_headers.h"

/* Returns TEE_ERROR_BAD_PARAMETERS from the calling handler, after the error
 * line "Expected: 0x%x, got: 0x%x", when got differs from expected. */
#define REFUSE_UNEXPECTED_PARAM_TYPES(expected, got)                             \
  do {                                                                           \
    if ((got) != (expected)) {                                                   \
      EMSG("Expected: 0x%x, got: 0x%x", (unsigned)(expected), (unsigned)(got)); \
      return TEE_ERROR_BAD_PARAMETERS;                                           \
    }                                                                            \
  } while (0)

#endif /* CRYPTO_ENGINE_PARAM_TYPES_CHECK_H */
