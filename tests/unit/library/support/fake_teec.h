// A scripted stand-in for libteec, linked into test programs that check what
// the library sends and how it treats answers a real TA would rarely give.
// The test program defines the TEEC_* functions itself, so they take the
// place of libteec's for the library too.
#ifndef VORLU_TEE_TESTS_FAKE_TEEC_H
#define VORLU_TEE_TESTS_FAKE_TEEC_H

#include <tee_client_api.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct FakeInvocation {
  uint32_t command;
  uint32_t types;                             // the types word as the TA sees it (shared memory as temporary memrefs)
  std::array<size_t, 4> sizes;                // memref sizes as sent (0 for values)
  std::array<std::vector<uint8_t>, 4> bytes;  // memref bytes as sent
  std::array<TEEC_Value, 4> values;           // value fields as sent
  uint32_t sent_types;                        // the types word as the library sent it
  std::array<const TEEC_SharedMemory *, 4> blocks;  // the block of a shared-memory reference, else NULL
};

// Memory reference i of an operation as a TA would see it, temporary or
// into shared memory: its bytes and its size (which the TA may change).
struct FakeMemref {
  uint8_t *buffer;
  size_t *size;
};
FakeMemref fake_memref(TEEC_Operation &op, int i);

struct FakeOpening {
  TEEC_UUID uuid;
  uint32_t login;
};

struct FakeTee {
  TEEC_Result init_result = TEEC_SUCCESS;
  TEEC_Result open_result = TEEC_SUCCESS;
  // Answers of the first session openings, in order; open_result after them.
  std::vector<TEEC_Result> open_script;
  uint32_t open_origin = 0;
  // Answers one invocation; the default accepts everything with result 0.
  std::function<TEEC_Result(uint32_t command, TEEC_Operation &op, uint32_t &origin)> on_invoke;
  std::vector<FakeInvocation> invocations;
  // Every session opening's destination and login method, in order.
  std::vector<FakeOpening> openings;
  int init_calls = 0, open_calls = 0, close_calls = 0, finalize_calls = 0;
  // Shared memory: allocations and releases, and the blocks allocated and
  // not yet released.
  int allocate_calls = 0, release_calls = 0;
  std::vector<const TEEC_SharedMemory *> live_blocks;
  // Per release, in order: whether every byte of the block was zero then.
  std::vector<bool> released_wiped;
  TEEC_Result allocate_result = TEEC_SUCCESS;
  // Every pause the program asked nanosleep for, in microseconds; the fake
  // does not sleep.
  std::vector<uint64_t> pauses_us;
};

// The one fake of the process, reset to its defaults by reset_fake_tee().
FakeTee &fake_tee();
void reset_fake_tee();

#endif
