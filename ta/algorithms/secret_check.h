/*
 * secret_check.h - marks where a value computed from secrets becomes public
 * (a signature, C1, whether an operation is refused).
 *
 * SECRET_BECOMES_PUBLIC(ptr, len) does nothing in the TA. The constant-time
 * test builds the algorithm modules with CRYPTO_ENGINE_SECRET_CHECK, runs
 * them under valgrind memcheck with the secrets marked undefined, and there
 * the macro marks the bytes defined again: any branch or memory index that
 * still depends on a secret is then reported.
 */
#ifndef CRYPTO_ENGINE_SECRET_CHECK_H
#define CRYPTO_ENGINE_SECRET_CHECK_H

#ifdef CRYPTO_ENGINE_SECRET_CHECK
#include <valgrind/memcheck.h>
#define SECRET_BECOMES_PUBLIC(ptr, len) ((void)VALGRIND_MAKE_MEM_DEFINED((ptr), (len)))
#else
#define SECRET_BECOMES_PUBLIC(ptr, len) ((void)(ptr), (void)(len))
#endif

#endif /* CRYPTO_ENGINE_SECRET_CHECK_H */
