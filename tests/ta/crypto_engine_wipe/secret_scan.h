/*
 * secret_scan.h - looking for a secret in the memory a TA command can leave
 * it in: the heap arena behind TEE_Malloc, the stack the command ran on, and
 * the program's writable static data, where the TA's static variables live.
 *
 * A secret is looked for in every form the TA's code keeps such a value
 * in: big-endian bytes (keys, nonces and points as the glue and the modules
 * pass them), the big-endian words of an SM3 block, and for a scalar its
 * little-endian limbs, for a field element its Montgomery form. Any 8 bytes
 * in a row of a form count as a copy: one limb of a key left behind is a
 * leak. For a random 32-byte secret, a chance match among some hundred KiB
 * is out of reach.
 *
 * Not looked for: a field element's plain limbs, which exist only inside
 * the field's conversion to bytes. Its multiplication keeps its product
 * window in memory on some targets (AArch64), as every arithmetic step
 * leaves its last operands; the modules wipe the values they hold, not the
 * arithmetic's scratch.
 */
#ifndef CRYPTO_ENGINE_TESTS_SECRET_SCAN_H
#define CRYPTO_ENGINE_TESTS_SECRET_SCAN_H

#include <ucontext.h>

#include <functional>
#include <string>
#include <vector>

#include "ta_harness.h"

struct memory_region {
  std::string name;
  const uint8_t *begin;
  size_t size;
};

/* The arena of a heap just made by teesim_heap_init(size): its first block
 * starts at the arena's base, and a block of the whole size fits. */
memory_region heap_arena(size_t size);

/* The writable segments of this program (.data, .bss and the like). */
std::vector<memory_region> static_data();

/* A stack of its own for the code under test, so that what the code leaves
 * on it after returning can be read: it is filled with a known pattern
 * before each run. */
class separate_stack {
public:
  explicit separate_stack(size_t size);
  /* Runs f on this stack, in this thread. */
  void run(const std::function<void()> &f);
  /* The part of the stack that the last run wrote: from the lowest byte
   * that no longer holds the pattern to the top. */
  memory_region used() const;

private:
  static void trampoline();

  bytes memory_;
  ucontext_t caller_, callee_;
  const std::function<void()> *task_ = nullptr;
};

/* A named secret: its value as 32 big-endian bytes, an integer modulo n
 * (a key, a nonce) or an element of the field (a coordinate). */
struct secret {
  enum kind { scalar, field_element };
  std::string name;
  bytes value;
  kind kind = scalar;
};

/* "<secret> in <region> at <offset>" for each region holding 8 bytes in a
 * row of some form of some secret; empty when none is found. */
std::vector<std::string> copies_of(const std::vector<secret> &secrets, const std::vector<memory_region> &regions);

#endif /* CRYPTO_ENGINE_TESTS_SECRET_SCAN_H */
