// What the constant-time checks under valgrind memcheck share (the programs
// of sm2_secrets and sm4_secrets): fixed test values, memory marked secret
// (undefined) or known (defined), and a count of failed expectations.
#ifndef TESTS_UNIT_SECRET_FLOW_H
#define TESTS_UNIT_SECRET_FLOW_H

#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace secret_flow {

using Bytes = std::vector<uint8_t>;

// n fixed pseudo-random bytes, different for each seed.
inline Bytes filled(uint8_t seed, size_t n)
{
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto &v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

inline void secret(void *p, size_t n)
{
  VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
inline void known(void *p, size_t n)
{
  VALGRIND_MAKE_MEM_DEFINED(p, n);
}

inline int failures = 0;

// Counts and reports a failed expectation; the program exits non-zero when
// failures is not 0.
inline void expect(bool ok, const char *what)
{
  if (!ok) {
    std::fprintf(stderr, "secret flow: %s failed\n", what);
    failures++;
  }
}

}  // namespace secret_flow

#endif  // TESTS_UNIT_SECRET_FLOW_H
