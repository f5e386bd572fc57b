/*
 * param_types_check.h - the first steps of every handler: the whole types
 * word must equal the handler's own, and no memory reference may have a
 * size without a buffer.
 *
 * A normal-world client can deliver a memory reference {NULL, n} with n > 0
 * (OUTPUT ones pass through libteec, others through a raw frame); such a
 * reference is a bad parameter whatever the platform does with it, and is
 * refused before any use. A fixed-size reference is tested with
 * memref_holds() in the handler's own size check, so that its usual line
 * reports it; the references of variable size are tested together by
 * REFUSE_MEMREFS_WITHOUT_BUFFER once the fixed sizes have passed.
 *
 * Macros rather than functions because the trace line names the writing
 * function, and the line must name the handler that refused the request.
 */
#ifndef CRYPTO_ENGINE_PARAM_TYPES_CHECK_H
#define CRYPTO_ENGINE_PARAM_TYPES_CHECK_H

#include "tee_headers.h"

/* Returns TEE_ERROR_BAD_PARAMETERS from the calling handler, after the error
 * line "Expected: 0x%x, got: 0x%x", when got differs from expected. */
#define REFUSE_UNEXPECTED_PARAM_TYPES(expected, got)                            \
  do {                                                                          \
    if ((got) != (expected)) {                                                  \
      EMSG("Expected: 0x%x, got: 0x%x", (unsigned)(expected), (unsigned)(got)); \
      return TEE_ERROR_BAD_PARAMETERS;                                          \
    }                                                                           \
  } while (0)

/* True when the memory reference p has exactly size bytes (size > 0) and a
 * buffer to hold them. */
static inline bool memref_holds(const TEE_Param &p, size_t size)
{
  return p.memref.size == size && p.memref.buffer != NULL;
}

/* True when some memory reference of the types word has a size but no
 * buffer; *index receives the first one's parameter number. */
static inline bool find_memref_without_buffer(uint32_t param_types, const TEE_Param params[TEE_NUM_PARAMS],
                                              uint32_t *index)
{
  for (uint32_t i = 0; i < TEE_NUM_PARAMS; ++i) {
    const uint32_t type = TEE_PARAM_TYPE_GET(param_types, i);
    const bool is_memref = type == TEE_PARAM_TYPE_MEMREF_INPUT || type == TEE_PARAM_TYPE_MEMREF_OUTPUT ||
                           type == TEE_PARAM_TYPE_MEMREF_INOUT;
    if (is_memref && params[i].memref.buffer == NULL && params[i].memref.size != 0) {
      *index = i;
      return true;
    }
  }
  return false;
}

/* Returns TEE_ERROR_BAD_PARAMETERS from the calling handler, after the error
 * line "memref %u has no buffer for its %zu bytes", when a memory reference
 * of the (accepted) types word has a size but no buffer. */
#define REFUSE_MEMREFS_WITHOUT_BUFFER(param_types, params)                                                         \
  do {                                                                                                             \
    uint32_t bufferless_;                                                                                          \
    if (find_memref_without_buffer((param_types), (params), &bufferless_)) {                                       \
      EMSG("memref %u has no buffer for its %zu bytes", (unsigned)bufferless_, (params)[bufferless_].memref.size); \
      return TEE_ERROR_BAD_PARAMETERS;                                                                             \
    }                                                                                                              \
  } while (0)

#endif /* CRYPTO_ENGINE_PARAM_TYPES_CHECK_H */
