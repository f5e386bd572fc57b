/*
 * ta_harness.h - what the in-process tests of crypto_engine share: building
 * TEE_Param arrays, capturing the TA's trace lines, and a fixture that gives
 * every test a fresh heap of the TA's data size and checks that no heap
 * block outlives it.
 */
#ifndef CRYPTO_ENGINE_TESTS_TA_HARNESS_H
#define CRYPTO_ENGINE_TESTS_TA_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tee_ta_api.h"

using bytes = std::vector<uint8_t>;

/* The TA's heap size, as its configuration gives it. */
constexpr size_t ta_data_size = 32 * 1024;

struct params4 {
  TEE_Param p[TEE_NUM_PARAMS];
};

/* All four parameters zero. */
params4 no_params();
TEE_Param memref(void *buffer, uint32_t size);
TEE_Param memref(bytes &buffer);
TEE_Param value(uint32_t a, uint32_t b);

/* True when both parameter arrays hold the same bits: the check that a
 * refused request left every parameter as the client sent it. */
bool same_params(const params4 &x, const params4 &y);

/* Runs f with standard error captured and returns the lines written, each
 * with its source line number replaced by "<n>" (the number is not part of
 * the behaviour): "E/TA: do_gen_random:<n> Expected: 0x2061, got: 0x2071". */
std::vector<std::string> trace_lines_of(const std::function<void()> &f);

/* Calls TA_InvokeCommandEntryPoint with the given command, types word and
 * parameters; returns its result. */
TEE_Result invoke(uint32_t command_id, uint32_t param_types, params4 &params);

bytes random_bytes(size_t n);

/* Fresh heap before each test; after it, no live block. */
class TaTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

#endif /* CRYPTO_ENGINE_TESTS_TA_HARNESS_H */
