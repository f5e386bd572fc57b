/*
 * tee_internal_api_extensions.h - present for source compatibility with the
 * OP-TEE TA kit, whose TAs include it beside tee_internal_api.h. teesim has
 * no extensions a TA of this project uses. No extern "C" guard, as in the
 * kit.
 */
#ifndef TEE_INTERNAL_API_EXTENSIONS_H
#define TEE_INTERNAL_API_EXTENSIONS_H

#include <tee_internal_api.h>

#endif /* TEE_INTERNAL_API_EXTENSIONS_H */
