/*
 * sm2_verify.h - the invariant checks of the SM2 modules: SM2_VERIFY_CHECK
 * traps when its condition is false in builds with SM2_ARITH_VERIFY defined
 * (the tests' checked builds), and compiles to nothing otherwise, its
 * condition not evaluated. The checks may branch on secrets: a checked
 * build is for tests, never for a TA.
 */
#ifndef CRYPTO_ENGINE_SM2_VERIFY_H
#define CRYPTO_ENGINE_SM2_VERIFY_H

#ifdef SM2_ARITH_VERIFY
#define SM2_VERIFY_CHECK(cond) \
  do {                         \
    if (!(cond))               \
      __builtin_trap();        \
  } while (0)
#else
#define SM2_VERIFY_CHECK(cond) \
  do {                         \
  } while (0)
#endif

#endif /* CRYPTO_ENGINE_SM2_VERIFY_H */
