// A process whose executable link cannot be read: the failure is cached and
// every operation returns it without contacting a TA.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_teec.h"
#include "support/readlink_hook.h"
#include "vorlu_tee_client.h"

namespace {

const bool kLinkFails = (readlink_mode = ReadlinkMode::fail_eacces, true);

TEST(FingerprintFailure, IsCachedAndGatesEveryOperation) {
  ASSERT_TRUE(kLinkFails);
  reset_fake_tee();
  uint8_t digest[32];
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_app_sign(digest), VT_ERR_APP_PATH);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "/proc/" + std::to_string(getpid()) + "/exe: " + strerror(EACCES) + "\n");
  memset(digest, 0xEE, sizeof digest);
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_app_sign(digest), VT_ERR_APP_PATH);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::vector<uint8_t>(digest, digest + 32), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(exe_link_reads.load(), 1);

  uint8_t buf[64] = {1}, key[32] = {1};
  const unsigned char id[] = "object";
  VORLU_TEE_DATA data{buf, 16};
  VORLU_TEE_DATA out{};
  ALGO_SM3_CTX *sm3 = nullptr;
  ALGO_SM4_CTX *sm4 = nullptr;
  const std::vector<std::function<VT_Result()>> operations = {
      [&] { return vorlu_tee_algo_random(16, &out); },
      [&] { return vorlu_tee_algo_sm2_keygen(buf, key); },
      [&] { return vorlu_tee_algo_sm2_sign(data, buf, key, buf); },
      [&] { return vorlu_tee_algo_sm2_verify(data, buf, buf); },
      [&] { return vorlu_tee_algo_sm2_encrypt(data, buf, &out); },
      [&] {
        return vorlu_tee_algo_sm2_decrypt(VORLU_TEE_DATA{buf, 64}, buf, key, &out);
      },
      [&] { return vorlu_tee_algo_sm3_init(&sm3); },
      [&] { return vorlu_tee_algo_sm4_init(&sm4, SM4_MODE_ECB, SM4_CRYPTO_ENCRYPT, key, nullptr); },
      [&] { return vorlu_tee_sos_store(id, data); },
      [&] { return vorlu_tee_sos_fetch(id, &out); },
      [&] { return vorlu_tee_sos_update(id, data); },
      [&] { return vorlu_tee_sos_delete(id); },
      [&] { return vorlu_tee_km_sm2_keygen(id, buf); },
      [&] { return vorlu_tee_km_sm2_sign(id, data, buf); },
      [&] { return vorlu_tee_km_sm2_verify(id, data, buf); },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(operations[i](), VT_ERR_APP_PATH) << "operation " << i;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "operation " << i;
  }
  EXPECT_EQ(fake_tee().init_calls, 0);
  EXPECT_EQ(exe_link_reads.load(), 1);
  EXPECT_EQ(sm3, nullptr);
  EXPECT_EQ(sm4, nullptr);
}

}  // namespace
