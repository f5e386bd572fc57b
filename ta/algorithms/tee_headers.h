/*
 * tee_headers.h - the TA development kit's C headers, as every source of
 * crypto_engine includes them.
 *
 * The OP-TEE TA kit's headers (tee_internal_api.h, trace.h, and the string.h
 * of its libutils) declare their functions without extern "C" guards, so a
 * C++ TA must give them C linkage itself. This is the one place that does:
 * TA sources include this header, never a kit header directly. teesim's
 * headers have no guards either, so a source that breaks the rule fails to
 * link there as it would with the kit.
 */
#ifndef CRYPTO_ENGINE_TEE_HEADERS_H
#define CRYPTO_ENGINE_TEE_HEADERS_H

extern "C" {
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <tee_internal_api.h>
#include <tee_internal_api_extensions.h>
#include <trace.h>
}

#endif /* CRYPTO_ENGINE_TEE_HEADERS_H */
