// What each operation sends to crypto_engine: command ID, types word and
// buffer sizes as the TA's table of commands has them, and what a refused
// argument sends (nothing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_teec.h"
#include "vorlu_tee_client.h"

namespace {

class Requests : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(check_app_sign(nullptr), 0u);
    reset_fake_tee();
    // Answers as crypto_engine would on success: SM2 lengths in P3.b.
    fake_tee().on_invoke = [](uint32_t command, TEEC_Operation &op, uint32_t &) {
      if (command == 4) op.params[3].value.b = static_cast<uint32_t>(op.params[1].tmpref.size) + 96;
      if (command == 5) op.params[3].value.b = static_cast<uint32_t>(op.params[1].tmpref.size) - 96;
      return TEEC_SUCCESS;
    };
  }
  uint8_t msg_[200] = {};
  uint8_t pub_[64] = {};
  uint8_t pri_[32] = {};
  uint8_t sig_[64] = {};
};

struct Expected {
  uint32_t command;
  uint32_t types;
  size_t p0, p1, p2;
};

TEST_F(Requests, SingleShotCallsMatchTheCommandTable) {
  for (int i = 0; i < 32; ++i) pri_[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 64; ++i) pub_[i] = static_cast<uint8_t>(0x80 + i);
  VORLU_TEE_DATA out{};
  struct Case {
    const char *name;
    std::function<VT_Result()> call;
    Expected want;
  } cases[] = {
      {"keygen", [&] { return vorlu_tee_algo_sm2_keygen(pub_, pri_); }, {1, 0x2006, 96, 0, 0}},
      {"sign",
       [&] {
         return vorlu_tee_algo_sm2_sign(VORLU_TEE_DATA{msg_, 200}, pub_, pri_, sig_);
       },
       {2, 0x2655, 96, 200, 64}},
      {"verify",
       [&] {
         return vorlu_tee_algo_sm2_verify(VORLU_TEE_DATA{msg_, 200}, pub_, sig_);
       },
       {3, 0x2555, 64, 200, 64}},
      {"encrypt",
       [&] {
         return vorlu_tee_algo_sm2_encrypt(VORLU_TEE_DATA{msg_, 100}, pub_, &out);
       },
       {4, 0x2655, 64, 100, 4096}},
      {"decrypt",
       [&] {
         return vorlu_tee_algo_sm2_decrypt(VORLU_TEE_DATA{msg_, 150}, pub_, pri_, &out);
       },
       {5, 0x2655, 96, 150, 4096}},
      {"random", [&] { return vorlu_tee_algo_random(77, &out); }, {31, 0x2061, 0, 77, 0}},
      {"sign with id",
       [&] {
         return vorlu_tee_algo_sm2_sign_with_id(VORLU_TEE_DATA{msg_, 200}, VORLU_TEE_DATA{msg_, 16}, pub_, pri_, sig_);
       },
       {41, 0x2655, 96 + 16, 200, 64}},
      {"verify with id",
       [&] {
         return vorlu_tee_algo_sm2_verify_with_id(VORLU_TEE_DATA{msg_, 200}, VORLU_TEE_DATA{nullptr, 0}, pub_, sig_);
       },
       {42, 0x2555, 64, 200, 64}},
      {"sign digest", [&] { return vorlu_tee_algo_sm2_sign_digest(msg_, pub_, pri_, sig_); }, {43, 0x2655, 96, 32, 64}},
      {"verify digest", [&] { return vorlu_tee_algo_sm2_verify_digest(msg_, pub_, sig_); }, {44, 0x2555, 64, 32, 64}},
  };
  for (const Case &c : cases) {
    SetUp();
    ASSERT_EQ(c.call(), 0u) << c.name;
    ASSERT_EQ(fake_tee().invocations.size(), 1u) << c.name;
    const FakeInvocation &inv = fake_tee().invocations[0];
    EXPECT_EQ(inv.command, c.want.command) << c.name;
    EXPECT_EQ(inv.types, c.want.types) << c.name;
    EXPECT_EQ(inv.sizes[0], c.want.p0) << c.name;
    EXPECT_EQ(inv.sizes[1], c.want.p1) << c.name;
    EXPECT_EQ(inv.sizes[2], c.want.p2) << c.name;
    // The status parameter goes out zero-filled.
    EXPECT_EQ(inv.values[3].a, 0u) << c.name;
    EXPECT_EQ(inv.values[3].b, 0u) << c.name;
    if (out.dptr != nullptr) free(out.dptr);
    out = VORLU_TEE_DATA{};
  }
}

TEST_F(Requests, KeyPairTravelsPrivateKeyFirst) {
  for (int i = 0; i < 32; ++i) pri_[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 64; ++i) pub_[i] = static_cast<uint8_t>(0x80 + i);
  std::vector<uint8_t> pair(pri_, pri_ + 32);
  pair.insert(pair.end(), pub_, pub_ + 64);
  ASSERT_EQ(vorlu_tee_algo_sm2_sign(VORLU_TEE_DATA{msg_, 10}, pub_, pri_, sig_), 0u);
  VORLU_TEE_DATA out{};
  ASSERT_EQ(vorlu_tee_algo_sm2_decrypt(VORLU_TEE_DATA{msg_, 100}, pub_, pri_, &out), 0u);
  EXPECT_EQ(out.dsize, 4u);
  free(out.dptr);
  ASSERT_EQ(fake_tee().invocations.size(), 2u);
  EXPECT_EQ(fake_tee().invocations[0].bytes[0], pair);
  EXPECT_EQ(fake_tee().invocations[1].bytes[0], pair);
}

// The identifier travels behind the key, as it was given, zeros included.
TEST_F(Requests, IdentifierFollowsTheKey) {
  for (int i = 0; i < 32; ++i) pri_[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 64; ++i) pub_[i] = static_cast<uint8_t>(0x80 + i);
  uint8_t id[5] = {'a', 0, 'b', 0, 0};
  std::vector<uint8_t> pair(pri_, pri_ + 32);
  pair.insert(pair.end(), pub_, pub_ + 64);
  std::vector<uint8_t> signing = pair, verifying(pub_, pub_ + 64);
  signing.insert(signing.end(), id, id + 5);
  verifying.insert(verifying.end(), id, id + 5);
  ASSERT_EQ(vorlu_tee_algo_sm2_sign_with_id(VORLU_TEE_DATA{msg_, 10}, VORLU_TEE_DATA{id, 5}, pub_, pri_, sig_), 0u);
  ASSERT_EQ(vorlu_tee_algo_sm2_verify_with_id(VORLU_TEE_DATA{msg_, 10}, VORLU_TEE_DATA{id, 5}, pub_, sig_), 0u);
  ASSERT_EQ(fake_tee().invocations.size(), 2u);
  EXPECT_EQ(fake_tee().invocations[0].bytes[0], signing);
  EXPECT_EQ(fake_tee().invocations[1].bytes[0], verifying);
}

TEST_F(Requests, KeygenSplitsTheReturnedPair) {
  fake_tee().on_invoke = [](uint32_t, TEEC_Operation &op, uint32_t &) {
    auto *p = static_cast<uint8_t *>(op.params[0].tmpref.buffer);
    for (int i = 0; i < 96; ++i) p[i] = static_cast<uint8_t>(i + 1);
    return TEEC_SUCCESS;
  };
  ASSERT_EQ(vorlu_tee_algo_sm2_keygen(pub_, pri_), 0u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(pri_[i], i + 1);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(pub_[i], i + 33);
}

TEST_F(Requests, RefusedArgumentsSendNothing) {
  VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
  VORLU_TEE_DATA msg{msg_, 16};
  VORLU_TEE_DATA big{msg_, 4097};
  const uint32_t P = 0xFF100001u, L = 0xFF100002u;
  struct Case {
    const char *name;
    std::function<VT_Result()> call;
    VT_Result want;
  } cases[] = {
      {"random null data, bad length", [] { return vorlu_tee_algo_random(0, nullptr); }, P},
      {"random 0", [&] { return vorlu_tee_algo_random(0, &out); }, L},
      {"random 4097", [&] { return vorlu_tee_algo_random(4097, &out); }, L},
      {"keygen null pub", [&] { return vorlu_tee_algo_sm2_keygen(nullptr, pri_); }, P},
      {"keygen null pri", [&] { return vorlu_tee_algo_sm2_keygen(pub_, nullptr); }, P},
      {"sign null msg, bad length",
       [&] {
         return vorlu_tee_algo_sm2_sign(VORLU_TEE_DATA{nullptr, 0}, pub_, pri_, sig_);
       },
       P},
      {"sign null sig", [&] { return vorlu_tee_algo_sm2_sign(msg, pub_, pri_, nullptr); }, P},
      {"sign empty",
       [&] {
         return vorlu_tee_algo_sm2_sign(VORLU_TEE_DATA{msg_, 0}, pub_, pri_, sig_);
       },
       L},
      {"sign 4097", [&] { return vorlu_tee_algo_sm2_sign(big, pub_, pri_, sig_); }, L},
      {"verify null pub", [&] { return vorlu_tee_algo_sm2_verify(msg, nullptr, sig_); }, P},
      {"verify empty",
       [&] {
         return vorlu_tee_algo_sm2_verify(VORLU_TEE_DATA{msg_, 0}, pub_, sig_);
       },
       L},
      {"verify 4097", [&] { return vorlu_tee_algo_sm2_verify(big, pub_, sig_); }, L},
      {"encrypt null out, bad length",
       [&] {
         return vorlu_tee_algo_sm2_encrypt(VORLU_TEE_DATA{msg_, 0}, pub_, nullptr);
       },
       P},
      {"encrypt null pub", [&] { return vorlu_tee_algo_sm2_encrypt(msg, nullptr, &out); }, P},
      {"encrypt 4001",
       [&] {
         return vorlu_tee_algo_sm2_encrypt(VORLU_TEE_DATA{msg_, 4001}, pub_, &out);
       },
       L},
      {"decrypt null pri", [&] { return vorlu_tee_algo_sm2_decrypt(msg, pub_, nullptr, &out); }, P},
      {"decrypt 4097", [&] { return vorlu_tee_algo_sm2_decrypt(big, pub_, pri_, &out); }, L},
      {"sm3 init null", [] { return vorlu_tee_algo_sm3_init(nullptr); }, P},
      {"sm4 init mode 2",
       [&] {
         ALGO_SM4_CTX *c = nullptr;
         return vorlu_tee_algo_sm4_init(&c, static_cast<ALGO_SM4_OP_MODE>(2), SM4_CRYPTO_ENCRYPT, pri_, pri_);
       },
       P},
      {"sm4 init type 2",
       [&] {
         ALGO_SM4_CTX *c = nullptr;
         return vorlu_tee_algo_sm4_init(&c, SM4_MODE_ECB, static_cast<ALGO_SM4_OP_TYPE>(2), pri_, nullptr);
       },
       P},
      {"sm4 init cbc null iv",
       [&] {
         ALGO_SM4_CTX *c = nullptr;
         return vorlu_tee_algo_sm4_init(&c, SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, pri_, nullptr);
       },
       P},
      {"sm4 init null key",
       [&] {
         ALGO_SM4_CTX *c = nullptr;
         return vorlu_tee_algo_sm4_init(&c, SM4_MODE_ECB, SM4_CRYPTO_ENCRYPT, nullptr, nullptr);
       },
       P},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), c.want) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
  }
  EXPECT_EQ(fake_tee().init_calls, 0);
  EXPECT_EQ(out.dptr, reinterpret_cast<uint8_t *>(8));  // refused calls leave outputs alone
  EXPECT_EQ(out.dsize, 8u);
}

}  // namespace
