// Waiting for a busy TA: the pauses between session openings, their bound
// from VORLU_TEE_BUSY_WAIT_MS, and the stderr lines of the attempt that
// finally fails, against a scripted libteec that records the pauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "support/fake_teec.h"
#include "vorlu_tee_client.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const std::string kBusyLines =
    "UUID: { 0xc6c53aba 0x9669 0x4668 { 0xa7 0xf2 0x20 0x56 0x29 0xd0 0x0f 0x88 }} "
    " TEEC_Opensession failed with code 0xffff000d origin 0x3"
    "init tee session failed: 0xffff000d\n";

class BusyWait : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(check_app_sign(nullptr), 0u);
    reset_fake_tee();
    fake_tee().open_origin = TEEC_ORIGIN_TEE;
  }
  void TearDown() override { unsetenv("VORLU_TEE_BUSY_WAIT_MS"); }
  static void set_bound(const char *text) {
    if (text == nullptr)
      unsetenv("VORLU_TEE_BUSY_WAIT_MS");
    else
      setenv("VORLU_TEE_BUSY_WAIT_MS", text, 1);
  }
};

struct BoundCase {
  const char *env;  // nullptr: unset
  uint64_t bound_us;
};

// A TA that stays busy: the pauses double from 100 us up to 2 ms, the last
// one is cut so that they add up to the bound exactly, and the lines of the
// last attempt are written once.
TEST_F(BusyWait, PausesGrowUpToTheBoundThenTheLastAttemptReports) {
  const BoundCase cases[] = {
      {"0", 0},      {"1", 1000},      {"50", 50000},    {"5000", 5000000}, {nullptr, 5000000},
      {"", 5000000}, {"abc", 5000000}, {"12x", 5000000}, {"-1", 5000000},   {"00007", 7000},
  };
  for (const BoundCase &c : cases) {
    SCOPED_TRACE(c.env == nullptr ? "(unset)" : c.env);
    reset_fake_tee();
    fake_tee().open_origin = TEEC_ORIGIN_TEE;
    fake_tee().open_result = TEEC_ERROR_BUSY;
    set_bound(c.env);
    VORLU_TEE_DATA data{};
    CaptureStderr();
    EXPECT_EQ(vorlu_tee_algo_random(16, &data), TEEC_ERROR_BUSY);
    EXPECT_EQ(GetCapturedStderr(), kBusyLines);
    const std::vector<uint64_t> &p = fake_tee().pauses_us;
    EXPECT_EQ(std::accumulate(p.begin(), p.end(), uint64_t{0}), c.bound_us);
    EXPECT_EQ(fake_tee().open_calls, static_cast<int>(p.size()) + 1);
    // Every pause but the last is the doubled one; the last may be cut.
    const auto nominal = [](size_t i) { return std::min<uint64_t>(uint64_t{100} << std::min<size_t>(i, 20), 2000); };
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      EXPECT_EQ(p[i], nominal(i));
    }
    if (!p.empty()) {
      EXPECT_LE(p.back(), nominal(p.size() - 1));
    }
    // One context for all the attempts, released once.
    EXPECT_EQ(fake_tee().init_calls, 1);
    EXPECT_EQ(fake_tee().finalize_calls, 1);
    EXPECT_TRUE(fake_tee().invocations.empty());
  }
}

// A TA that becomes free: the call succeeds silently after as many pauses as
// refusals, with one context and one invocation.
TEST_F(BusyWait, TaThatBecomesFreeIsUsedWithoutAnyLine) {
  for (int refusals : {1, 3, 12}) {
    SCOPED_TRACE(refusals);
    reset_fake_tee();
    fake_tee().open_script.assign(static_cast<size_t>(refusals), TEEC_ERROR_BUSY);
    VORLU_TEE_DATA data{};
    CaptureStderr();
    ASSERT_EQ(vorlu_tee_algo_random(16, &data), 0u);
    EXPECT_EQ(GetCapturedStderr(), "");
    free(data.dptr);
    EXPECT_EQ(fake_tee().pauses_us.size(), static_cast<size_t>(refusals));
    EXPECT_EQ(fake_tee().open_calls, refusals + 1);
    EXPECT_EQ(fake_tee().init_calls, 1);
    EXPECT_EQ(fake_tee().close_calls, 1);
    ASSERT_EQ(fake_tee().invocations.size(), 1u);
    EXPECT_EQ(fake_tee().invocations[0].command, 31u);
  }
}

// Only TEEC_ERROR_BUSY is waited for: any other refusal is final at once.
TEST_F(BusyWait, OtherRefusalsAreNotRetried) {
  for (TEEC_Result refusal : {TEEC_ERROR_ITEM_NOT_FOUND, TEEC_ERROR_ACCESS_DENIED, TEEC_ERROR_TARGET_DEAD}) {
    reset_fake_tee();
    fake_tee().open_script = {refusal, TEEC_SUCCESS};
    VORLU_TEE_DATA data{};
    CaptureStderr();
    EXPECT_EQ(vorlu_tee_algo_random(16, &data), refusal);
    EXPECT_NE(GetCapturedStderr(), "");
    EXPECT_EQ(fake_tee().open_calls, 1);
    EXPECT_TRUE(fake_tee().pauses_us.empty());
  }
}

// Streams wait at init like single-shot calls; the storage clients too.
TEST_F(BusyWait, StreamsAndStorageClientsWaitAlike) {
  const uint8_t key[16] = {};
  const uint8_t iv[16] = {};
  fake_tee().open_script = {TEEC_ERROR_BUSY, TEEC_ERROR_BUSY};
  ALGO_SM3_CTX *sm3 = nullptr;
  CaptureStderr();
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&sm3), 0u);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(fake_tee().pauses_us.size(), 2u);
  uint8_t digest[32];
  EXPECT_EQ(vorlu_tee_algo_sm3_finalize(sm3, digest), 0u);
  free(sm3);

  reset_fake_tee();
  fake_tee().open_script = {TEEC_ERROR_BUSY};
  ALGO_SM4_CTX *sm4 = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm4_init(&sm4, SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, key, iv), 0u);
  EXPECT_EQ(fake_tee().pauses_us.size(), 1u);
  EXPECT_EQ(fake_tee().open_calls, 2);
  vorlu_tee_algo_sm4_abort(sm4);  // releases the stream's shared memory
  free(sm4);

  reset_fake_tee();
  fake_tee().open_script = {TEEC_ERROR_BUSY, TEEC_ERROR_BUSY, TEEC_ERROR_BUSY};
  CaptureStderr();
  EXPECT_EQ(vorlu_tee_sos_delete(reinterpret_cast<const unsigned char *>("object")), 0u);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(fake_tee().pauses_us.size(), 3u);
  ASSERT_EQ(fake_tee().invocations.size(), 1u);
}

}  // namespace
