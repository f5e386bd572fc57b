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
  uint32_t types;
  std::array<size_t, 4> sizes;                // tmpref sizes as sent (0 for values)
  std::array<std::vector<uint8_t>, 4> bytes;  // tmpref bytes as sent
  std::array<TEEC_Value, 4> values;           // value fields as sent
};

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
  // Every pause the program asked nanosleep for, in microseconds; the fake
  // does not sleep.
  std::vector<uint64_t> pauses_us;
};

// The one fake of the process, reset to its defaults by reset_fake_tee().
FakeTee &fake_tee();
void reset_fake_tee();

#endif
