// The transport's stderr lines and result mapping, against a scripted libteec.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/fake_teec.h"
#include "vorlu_tee_client.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const std::string kCryptoUuidLine = "UUID: { 0xc6c53aba 0x9669 0x4668 { 0xa7 0xf2 0x20 0x56 0x29 0xd0 0x0f 0x88 }} ";

class Transport : public testing::Test {
 protected:
  void SetUp() override {
    uint8_t digest[32];
    ASSERT_EQ(check_app_sign(digest), 0u);  // fill the fingerprint cache outside any capture
    reset_fake_tee();
  }
};

TEST_F(Transport, NoTeeFailsAtInitializeContextWithBothTextsOnOneLine) {
  fake_tee().init_result = TEEC_ERROR_ITEM_NOT_FOUND;
  VORLU_TEE_DATA data{reinterpret_cast<uint8_t *>(1), 7};
  CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_random(16, &data), TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(GetCapturedStderr(),
            "TEEC_InitializeContext failed with code 0xffff0008init tee session failed: 0xffff0008\n");
  EXPECT_EQ(data.dptr, nullptr);
  EXPECT_EQ(data.dsize, 0u);
  EXPECT_EQ(fake_tee().open_calls, 0);
  EXPECT_EQ(fake_tee().finalize_calls, 0);
}

TEST_F(Transport, RefusedSessionWritesUuidLineAndReleasesTheContext) {
  fake_tee().open_result = TEEC_ERROR_BUSY;
  fake_tee().open_origin = TEEC_ORIGIN_TEE;
  VORLU_TEE_DATA data{};
  CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_random(16, &data), TEEC_ERROR_BUSY);
  EXPECT_EQ(GetCapturedStderr(), kCryptoUuidLine +
                                     " TEEC_Opensession failed with code 0xffff000d origin 0x3"
                                     "init tee session failed: 0xffff000d\n");
  EXPECT_TRUE(fake_tee().invocations.empty());
  EXPECT_EQ(fake_tee().finalize_calls, 1);
}

TEST_F(Transport, FailedInvocationNamesUuidCommandResultAndOrigin) {
  fake_tee().on_invoke = [](uint32_t, TEEC_Operation &, uint32_t &origin) {
    origin = TEEC_ORIGIN_TRUSTED_APP;
    return TEEC_ERROR_BAD_PARAMETERS;
  };
  VORLU_TEE_DATA data{};
  CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_random(16, &data), TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(GetCapturedStderr(), kCryptoUuidLine + " TEEC_InvokeCommand [0x1f] failed: 0xffff0006 / 4\n");
  EXPECT_EQ(data.dptr, nullptr);
  EXPECT_EQ(data.dsize, 0u);
  EXPECT_EQ(fake_tee().close_calls, 1);
  EXPECT_EQ(fake_tee().finalize_calls, 1);
}

TEST_F(Transport, InvokeOnOpenSessionWritesItsOwnLine) {
  VORLU_TEE_CTX ctx{};
  TEEC_UUID uuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  ASSERT_EQ(init_tee_session(&ctx, &uuid), 0u);
  fake_tee().on_invoke = [](uint32_t, TEEC_Operation &, uint32_t &origin) {
    origin = TEEC_ORIGIN_TEE;
    return TEEC_ERROR_GENERIC;
  };
  TEEC_Operation op{};
  CaptureStderr();
  EXPECT_EQ(invoke_inited_tee_command(&ctx, 12, &op), TEEC_ERROR_GENERIC);
  EXPECT_EQ(GetCapturedStderr(), "TEEC_InvokeCommand [0x0c] failed: 0xffff0000 / 3\n");
  terminate_tee_session(&ctx);
  EXPECT_EQ(fake_tee().close_calls, 1);
  EXPECT_EQ(fake_tee().finalize_calls, 1);
}

TEST_F(Transport, UuidLineOfAnotherTa) {
  fake_tee().open_result = TEEC_ERROR_ITEM_NOT_FOUND;
  fake_tee().open_origin = TEEC_ORIGIN_TEE;
  TEEC_UUID uuid = {0xd695037c, 0xac3d, 0x4b47, {0xae, 0xeb, 0x20, 0xca, 0x76, 0x6a, 0x22, 0x27}};
  TEEC_Operation op{};
  CaptureStderr();
  EXPECT_EQ(invoke_tee_command(&uuid, 1, &op), TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(GetCapturedStderr(),
            "UUID: { 0xd695037c 0xac3d 0x4b47 { 0xae 0xeb 0x20 0xca 0x76 0x6a 0x22 0x27 }}  TEEC_Opensession failed "
            "with code 0xffff0008 origin 0x3init tee session failed: 0xffff0008\n");
}

TEST_F(Transport, NullArgumentsAreRefusedWithTheirTexts) {
  VORLU_TEE_CTX ctx{};
  TEEC_UUID uuid{};
  TEEC_Operation op{};
  struct Case {
    const char *name;
    VT_Result (*call)(VORLU_TEE_CTX *, TEEC_UUID *, TEEC_Operation *);
    std::string text;
  } cases[] = {
      {"init, null ctx", [](VORLU_TEE_CTX *, TEEC_UUID *u, TEEC_Operation *) { return init_tee_session(nullptr, u); },
       strerror(EINVAL)},
      {"init, null uuid", [](VORLU_TEE_CTX *c, TEEC_UUID *, TEEC_Operation *) { return init_tee_session(c, nullptr); },
       strerror(EINVAL)},
      {"invoke, null uuid",
       [](VORLU_TEE_CTX *, TEEC_UUID *, TEEC_Operation *o) { return invoke_tee_command(nullptr, 1, o); }, ""},
      {"invoke, null op",
       [](VORLU_TEE_CTX *, TEEC_UUID *u, TEEC_Operation *) { return invoke_tee_command(u, 1, nullptr); }, ""},
      {"inited, null ctx",
       [](VORLU_TEE_CTX *, TEEC_UUID *, TEEC_Operation *o) { return invoke_inited_tee_command(nullptr, 1, o); }, ""},
      {"inited, null op",
       [](VORLU_TEE_CTX *c, TEEC_UUID *, TEEC_Operation *) { return invoke_inited_tee_command(c, 1, nullptr); }, ""},
  };
  for (const Case &c : cases) {
    CaptureStderr();
    EXPECT_EQ(c.call(&ctx, &uuid, &op), 0xFFFF0006u) << c.name;
    EXPECT_EQ(GetCapturedStderr(), c.text) << c.name;
  }
  EXPECT_EQ(fake_tee().init_calls, 0);
  EXPECT_TRUE(fake_tee().invocations.empty());
  terminate_tee_session(nullptr);  // must be a no-op
  EXPECT_EQ(fake_tee().close_calls, 0);
}

TEST_F(Transport, PrintDataDoesNothing) {
  testing::internal::CaptureStdout();
  CaptureStderr();
  print_vorlu_tee_data(nullptr, VORLU_TEE_DATA{nullptr, 100});
  print_vorlu_tee_data("header", VORLU_TEE_DATA{reinterpret_cast<uint8_t *>(8), 4096});
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A TA that answers VT_ERR_TA_STATUS: the status word is the result, and the
// output is released whatever the word (even 0).
TEST_F(Transport, RandomAnswerMapping) {
  struct Case {
    TEEC_Result result;
    uint32_t status;
    VT_Result expected;
  } cases[] = {
      {VT_ERR_TA_STATUS, 0, 0},
      {VT_ERR_TA_STATUS, 0xFF030002u, 0xFF030002u},
      {TEEC_ERROR_OUT_OF_MEMORY, 0x55u, TEEC_ERROR_OUT_OF_MEMORY},
  };
  for (const Case &c : cases) {
    reset_fake_tee();
    fake_tee().on_invoke = [c](uint32_t, TEEC_Operation &op, uint32_t &) {
      op.params[3].value.a = c.status;
      return c.result;
    };
    VORLU_TEE_DATA data{reinterpret_cast<uint8_t *>(1), 1};
    CaptureStderr();
    EXPECT_EQ(vorlu_tee_algo_random(32, &data), c.expected) << std::hex << c.result;
    GetCapturedStderr();
    EXPECT_EQ(data.dptr, nullptr);
    EXPECT_EQ(data.dsize, 0u);
  }
}

TEST_F(Transport, RandomHandsOverWhatTheTaWrote) {
  fake_tee().on_invoke = [](uint32_t, TEEC_Operation &op, uint32_t &) {
    memset(op.params[1].tmpref.buffer, 0xA5, op.params[1].tmpref.size);
    op.params[1].tmpref.size = 1;  // not read back by the library
    return TEEC_SUCCESS;
  };
  VORLU_TEE_DATA data{};
  ASSERT_EQ(vorlu_tee_algo_random(100, &data), 0u);
  ASSERT_NE(data.dptr, nullptr);
  EXPECT_EQ(data.dsize, 100u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data.dptr), 100), std::string(100, '\xA5'));
  free(data.dptr);
}

TEST_F(Transport, VerificationMappingTakesTheVerdict) {
  struct Case {
    TEEC_Result result;
    uint32_t verdict;
    VT_Result expected;
  } cases[] = {
      {TEEC_SUCCESS, 0, 0},
      {TEEC_SUCCESS, 1, 1},
      {VT_ERR_TA_STATUS, 0, 0},
      {VT_ERR_TA_STATUS, 7, 7},
      {TEEC_ERROR_GENERIC, 0, TEEC_ERROR_GENERIC},
  };
  uint8_t msg[3] = {1, 2, 3}, pub[64] = {}, sig[64] = {};
  for (const Case &c : cases) {
    reset_fake_tee();
    fake_tee().on_invoke = [c](uint32_t, TEEC_Operation &op, uint32_t &) {
      op.params[3].value.a = c.verdict;
      return c.result;
    };
    CaptureStderr();
    EXPECT_EQ(vorlu_tee_algo_sm2_verify(VORLU_TEE_DATA{msg, 3}, pub, sig), c.expected);
    GetCapturedStderr();
  }
}

TEST_F(Transport, Sm2OutputLengthBeyondTheBufferIsRefused) {
  fake_tee().on_invoke = [](uint32_t, TEEC_Operation &op, uint32_t &) {
    op.params[3].value.b = 4097;
    return TEEC_SUCCESS;
  };
  uint8_t msg[16] = {}, pub[64] = {}, pri[32] = {};
  VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(1), 1};
  EXPECT_EQ(vorlu_tee_algo_sm2_encrypt(VORLU_TEE_DATA{msg, 16}, pub, &out), TEEC_ERROR_BAD_FORMAT);
  EXPECT_EQ(out.dptr, nullptr);
  EXPECT_EQ(out.dsize, 0u);
  out = VORLU_TEE_DATA{reinterpret_cast<uint8_t *>(1), 1};
  EXPECT_EQ(vorlu_tee_algo_sm2_decrypt(VORLU_TEE_DATA{msg, 16}, pub, pri, &out), TEEC_ERROR_BAD_FORMAT);
  EXPECT_EQ(out.dptr, nullptr);
}

}  // namespace
