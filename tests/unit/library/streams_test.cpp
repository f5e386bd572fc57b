// SM3 and SM4 streams against a scripted libteec: their requests, the
// session they keep, the ended state, the padding added around a cipher
// that here leaves the data as it is (so padding is visible in the output),
// and the last decrypted piece as the TA leaves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/fake_teec.h"
#include "vorlu_tee_client.h"

namespace {

std::vector<uint8_t> bytes_of(const VORLU_TEE_DATA &d) { return {d.dptr, d.dptr + d.dsize}; }

class Streams : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(check_app_sign(nullptr), 0u);
    reset_fake_tee();
    exchanges_ = 0;
    fake_tee().on_invoke = [this](uint32_t command, TEEC_Operation &op, uint32_t &) -> TEEC_Result {
      if (command == 22) {
        memcpy(fake_memref(op, 2).buffer, fake_memref(op, 1).buffer, *fake_memref(op, 1).size);
        if (fail_exchange_ != 0 && ++exchanges_ == fail_exchange_) return TEEC_ERROR_SHORT_BUFFER;
      }
      return TEEC_SUCCESS;
    };
  }
  ALGO_SM4_CTX *open_sm4(ALGO_SM4_OP_TYPE type) {
    ALGO_SM4_CTX *c = nullptr;
    EXPECT_EQ(vorlu_tee_algo_sm4_init(&c, SM4_MODE_CBC, type, key_, iv_), 0u);
    return c;
  }
  int sessions_open() const { return fake_tee().open_calls - fake_tee().close_calls; }

  uint8_t key_[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t iv_[16] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  int fail_exchange_ = 0;  // 1-based exchange that fails, 0: none
  int exchanges_ = 0;
};

TEST_F(Streams, Sm3RequestsAndSessionLifetime) {
  ALGO_SM3_CTX *c = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&c), 0u);
  uint8_t piece[300] = {};
  ASSERT_EQ(vorlu_tee_algo_sm3_update(c, VORLU_TEE_DATA{piece, 300}), 0u);
  EXPECT_EQ(sessions_open(), 1);
  uint8_t digest[32];
  ASSERT_EQ(vorlu_tee_algo_sm3_finalize(c, digest), 0u);
  EXPECT_EQ(sessions_open(), 0);
  EXPECT_EQ(fake_tee().open_calls, 1);  // one session for the whole stream
  const auto &inv = fake_tee().invocations;
  ASSERT_EQ(inv.size(), 3u);
  EXPECT_EQ(inv[0].command, 11u);
  EXPECT_EQ(inv[0].types, 0x2006u);
  EXPECT_EQ(inv[0].sizes[0], 128u);
  EXPECT_EQ(inv[1].command, 12u);
  EXPECT_EQ(inv[1].types, 0x2057u);
  EXPECT_EQ(inv[1].sizes[0], 128u);
  EXPECT_EQ(inv[1].sizes[1], 300u);
  EXPECT_EQ(inv[2].command, 13u);
  EXPECT_EQ(inv[2].types, 0x2065u);
  EXPECT_EQ(inv[2].sizes[0], 128u);
  EXPECT_EQ(inv[2].sizes[1], 32u);
  free(c);
}

TEST_F(Streams, EndedSm3StreamIsRefusedWithoutTouchingTheSession) {
  ALGO_SM3_CTX *c = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&c), 0u);
  uint8_t digest[32];
  ASSERT_EQ(vorlu_tee_algo_sm3_finalize(c, digest), 0u);
  const size_t sent = fake_tee().invocations.size();
  uint8_t piece[1] = {0};
  EXPECT_EQ(vorlu_tee_algo_sm3_update(c, VORLU_TEE_DATA{piece, 1}), TEEC_ERROR_BAD_STATE);
  EXPECT_EQ(vorlu_tee_algo_sm3_finalize(c, digest), TEEC_ERROR_BAD_STATE);
  EXPECT_EQ(fake_tee().invocations.size(), sent);
  EXPECT_EQ(fake_tee().close_calls, 1);
  free(c);
  // A zero-filled context was never opened by the library.
  ALGO_SM3_CTX blank{};
  EXPECT_EQ(vorlu_tee_algo_sm3_finalize(&blank, digest), TEEC_ERROR_BAD_STATE);
}

TEST_F(Streams, Sm3FailuresEndTheStreamExceptAMappedZero) {
  ALGO_SM3_CTX *c = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&c), 0u);
  // Status convention with a status of 0: the mapped result is 0 and the
  // update keeps its stream.
  fake_tee().on_invoke = [](uint32_t, TEEC_Operation &, uint32_t &) { return VT_ERR_TA_STATUS; };
  uint8_t piece[4] = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm3_update(c, VORLU_TEE_DATA{piece, 4}), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TEEC_InvokeCommand [0x0c] failed: 0xfffe0000 / 4\n");
  EXPECT_EQ(sessions_open(), 1);
  fake_tee().on_invoke = [](uint32_t, TEEC_Operation &, uint32_t &) { return TEEC_ERROR_BAD_PARAMETERS; };
  uint8_t digest[32];
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm3_finalize(c, digest), TEEC_ERROR_BAD_PARAMETERS);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sessions_open(), 0);
  free(c);
}

TEST_F(Streams, FailedSm3UpdateEndsTheStreamAndReleasesItsSession) {
  // The TA refuses the update outright, dies under it, or answers with a
  // non-zero status word.
  struct Case {
    const char *name;
    TEEC_Result result;
    uint32_t status;
    VT_Result expected;
  } cases[] = {
      {"refused", TEEC_ERROR_BAD_PARAMETERS, 0, TEEC_ERROR_BAD_PARAMETERS},
      {"TA dead", TEEC_ERROR_TARGET_DEAD, 0, TEEC_ERROR_TARGET_DEAD},
      {"status word", VT_ERR_TA_STATUS, 0x2071, 0x2071},
  };
  for (const Case &k : cases) {
    reset_fake_tee();
    ALGO_SM3_CTX *c = nullptr;
    ASSERT_EQ(vorlu_tee_algo_sm3_init(&c), 0u) << k.name;
    fake_tee().on_invoke = [&k](uint32_t, TEEC_Operation &op, uint32_t &) {
      op.params[3].value.a = k.status;
      return k.result;
    };
    uint8_t piece[4] = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlu_tee_algo_sm3_update(c, VORLU_TEE_DATA{piece, 4}), k.expected) << k.name;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sessions_open(), 0) << k.name;
    // Ended: neither call reaches the closed session.
    const size_t sent = fake_tee().invocations.size();
    uint8_t digest[32];
    EXPECT_EQ(vorlu_tee_algo_sm3_update(c, VORLU_TEE_DATA{piece, 4}), TEEC_ERROR_BAD_STATE) << k.name;
    EXPECT_EQ(vorlu_tee_algo_sm3_finalize(c, digest), TEEC_ERROR_BAD_STATE) << k.name;
    EXPECT_EQ(fake_tee().invocations.size(), sent) << k.name;
    EXPECT_EQ(fake_tee().close_calls, 1) << k.name;
    free(c);
  }
}

TEST_F(Streams, FailedSm3InitLeavesNothingOpen) {
  fake_tee().on_invoke = [](uint32_t, TEEC_Operation &, uint32_t &) { return TEEC_ERROR_OUT_OF_MEMORY; };
  ALGO_SM3_CTX *c = reinterpret_cast<ALGO_SM3_CTX *>(8);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm3_init(&c), TEEC_ERROR_OUT_OF_MEMORY);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(sessions_open(), 0);
  EXPECT_EQ(fake_tee().finalize_calls, 1);
}

TEST_F(Streams, Sm4InitSendsDirectionModeAndKeyIv) {
  ALGO_SM4_CTX *c = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm4_init(&c, SM4_MODE_CBC, SM4_CRYPTO_DECRYPT, key_, iv_), 0u);
  ALGO_SM4_CTX *e = nullptr;  // the fake admits a second session
  ASSERT_EQ(vorlu_tee_algo_sm4_init(&e, SM4_MODE_ECB, SM4_CRYPTO_ENCRYPT, key_, nullptr), 0u);
  const auto &inv = fake_tee().invocations;
  ASSERT_EQ(inv.size(), 2u);
  std::vector<uint8_t> cbc_key_iv(key_, key_ + 16), ecb_key_iv(key_, key_ + 16);
  cbc_key_iv.insert(cbc_key_iv.end(), iv_, iv_ + 16);
  ecb_key_iv.resize(32, 0);  // ECB sends zeros in place of an IV
  EXPECT_EQ(inv[0].command, 21u);
  EXPECT_EQ(inv[0].types, 0x2651u);
  EXPECT_EQ(inv[0].values[0].a, 1u);
  EXPECT_EQ(inv[0].values[0].b, 1u);
  EXPECT_EQ(inv[0].bytes[1], cbc_key_iv);
  EXPECT_EQ(inv[0].sizes[2], 256u);
  EXPECT_EQ(inv[1].values[0].a, 0u);
  EXPECT_EQ(inv[1].values[0].b, 0u);
  EXPECT_EQ(inv[1].bytes[1], ecb_key_iv);
  vorlu_tee_algo_sm4_abort(c);
  vorlu_tee_algo_sm4_abort(e);
  free(c);
  free(e);
}

TEST_F(Streams, Sm4ExchangeCarriesFlagAndSizes) {
  ALGO_SM4_CTX *c = open_sm4(SM4_CRYPTO_ENCRYPT);
  std::vector<uint8_t> piece(32, 0x11);
  VORLU_TEE_DATA out{};
  ASSERT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{piece.data(), 32}, 0, &out), 0u);
  EXPECT_EQ(bytes_of(out), piece);
  free(out.dptr);
  ASSERT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{piece.data(), 5}, 7, &out), 0u);
  std::vector<uint8_t> padded(5, 0x11);
  padded.resize(16, 11);
  EXPECT_EQ(bytes_of(out), padded);
  free(out.dptr);
  const auto &inv = fake_tee().invocations;
  ASSERT_EQ(inv.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(inv[i].command, 22u);
    EXPECT_EQ(inv[i].types, 0x3657u);
    EXPECT_EQ(inv[i].sizes[0], 256u);
    EXPECT_EQ(inv[i].sizes[2], inv[i].sizes[1]);
  }
  EXPECT_EQ(inv[1].values[3].a, 0u);
  EXPECT_EQ(inv[2].values[3].a, 1u);  // the last piece goes out with flag 1
  EXPECT_EQ(sessions_open(), 0);
  free(c);
}

TEST_F(Streams, LastEncryptionPieceOf4096BytesTakesTwoExchanges) {
  ALGO_SM4_CTX *c = open_sm4(SM4_CRYPTO_ENCRYPT);
  std::vector<uint8_t> piece(4096);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 7);
  VORLU_TEE_DATA out{};
  ASSERT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{piece.data(), 4096}, 1, &out), 0u);
  std::vector<uint8_t> padded = piece;
  padded.resize(4112, 0x10);
  EXPECT_EQ(bytes_of(out), padded);
  free(out.dptr);
  const auto &inv = fake_tee().invocations;
  ASSERT_EQ(inv.size(), 3u);
  EXPECT_EQ(inv[1].sizes[1], 4096u);
  EXPECT_EQ(inv[1].values[3].a, 0u);
  EXPECT_EQ(inv[2].sizes[1], 16u);
  EXPECT_EQ(inv[2].values[3].a, 1u);
  EXPECT_EQ(sessions_open(), 0);
  free(c);
}

TEST_F(Streams, FailuresOfTheTwoExchangesOfA4096BytePiece) {
  std::vector<uint8_t> piece(4096, 3);
  for (int failing : {1, 2}) {
    SetUp();
    fail_exchange_ = failing;
    ALGO_SM4_CTX *c = open_sm4(SM4_CRYPTO_ENCRYPT);
    VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{piece.data(), 4096}, 1, &out),
              TEEC_ERROR_SHORT_BUFFER);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TEEC_InvokeCommand [0x16] failed: 0xffff0010 / 4\n");
    if (failing == 1) {
      EXPECT_EQ(out.dptr, reinterpret_cast<uint8_t *>(8));  // the first failure leaves out_data as it was
    } else {
      EXPECT_EQ(out.dptr, nullptr);
      EXPECT_EQ(out.dsize, 0u);
    }
    EXPECT_EQ(sessions_open(), 0);
    free(c);
  }
}

TEST_F(Streams, LastDecryptionPieceIsWhatTheTaLeavesOfIt) {
  // The TA removes the padding and says how much is left in P2's size, or
  // refuses the padding with its status word; a size beyond the piece is
  // not believed.
  struct Case {
    uint32_t left;     // P2's size the TA leaves
    uint32_t status;   // P3.a beside VT_ERR_TA_STATUS, 0: success
    VT_Result result;  // of the update
  } cases[] = {{31, 0, 0},
               {16, 0, 0},
               {0, 0, 0},
               {33, 0, TEEC_ERROR_BAD_FORMAT},
               {32, VT_ERR_SM4_BAD_PADDING, VT_ERR_SM4_BAD_PADDING}};
  for (const Case &k : cases) {
    SetUp();
    fake_tee().on_invoke = [&k](uint32_t command, TEEC_Operation &op, uint32_t &) -> TEEC_Result {
      if (command != 22) return TEEC_SUCCESS;
      if (k.status != 0) {
        op.params[3].value.a = k.status;
        return VT_ERR_TA_STATUS;
      }
      memset(fake_memref(op, 2).buffer, 0x42, *fake_memref(op, 2).size);
      *fake_memref(op, 2).size = k.left;
      return TEEC_SUCCESS;
    };
    ALGO_SM4_CTX *c = open_sm4(SM4_CRYPTO_DECRYPT);
    std::vector<uint8_t> piece(32, 0x10);
    VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{piece.data(), 32}, 1, &out), k.result)
        << k.left;
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(fake_tee().invocations.size(), 2u);
    EXPECT_EQ(fake_tee().invocations[1].values[3].a, 1u);  // the last-piece flag
    if (k.result == 0 && k.left != 0) {
      EXPECT_EQ(bytes_of(out), std::vector<uint8_t>(k.left, 0x42));
    } else {
      EXPECT_EQ(out.dptr, nullptr) << k.left;
      EXPECT_EQ(out.dsize, 0u);
    }
    EXPECT_EQ(sessions_open(), 0);
    free(out.dptr);
    free(c);
  }
}

TEST_F(Streams, Sm4RefusalsKeepTheStreamAndEndedStreamsAreRefused) {
  ALGO_SM4_CTX *c = open_sm4(SM4_CRYPTO_DECRYPT);
  uint8_t buf[4097] = {};
  VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf, 15}, 0, &out), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf, 20}, 1, &out), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{buf, 20}, 0, &out), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf, 4097}, 1, &out), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf, 0}, 1, &out), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{nullptr, 16}, 1, &out), VT_ERR_BAD_PARAM);
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf, 16}, 1, nullptr), VT_ERR_BAD_PARAM);
  EXPECT_EQ(out.dptr, reinterpret_cast<uint8_t *>(8));
  EXPECT_EQ(fake_tee().invocations.size(), 1u);
  EXPECT_EQ(sessions_open(), 1);
  // A failed exchange with flag 0 ends the stream.
  fail_exchange_ = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf, 16}, 0, &out),
            TEEC_ERROR_SHORT_BUFFER);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.dptr, nullptr);
  EXPECT_EQ(sessions_open(), 0);
  const size_t sent = fake_tee().invocations.size();
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf, 16}, 1, &out), TEEC_ERROR_BAD_STATE);
  EXPECT_EQ(fake_tee().invocations.size(), sent);
  free(c);
}

}  // namespace

namespace {

// The status convention with a status word of 0 maps to 0 but hands over no
// output. The last piece of either direction then ends the stream with 0 and
// no output: neither the padding removal nor the joining of two exchanges
// works on output that was never handed over.
TEST_F(Streams, LastPieceAnsweredWithAZeroStatusWordGivesNoOutput) {
  struct Case {
    ALGO_SM4_OP_TYPE type;
    uint32_t length;
    int status_exchange;  // 1-based exchange of the update answered VT_ERR_TA_STATUS
  } cases[] = {{SM4_CRYPTO_DECRYPT, 32, 1},
               {SM4_CRYPTO_ENCRYPT, 20, 1},
               {SM4_CRYPTO_ENCRYPT, 4096, 1},
               {SM4_CRYPTO_ENCRYPT, 4096, 2}};
  for (const Case &k : cases) {
    SetUp();
    ALGO_SM4_CTX *c = open_sm4(k.type);
    ASSERT_NE(c, nullptr);
    int exchange = 0;
    const int status_exchange = k.status_exchange;
    fake_tee().on_invoke = [&exchange, status_exchange](uint32_t, TEEC_Operation &op, uint32_t &) -> TEEC_Result {
      memcpy(fake_memref(op, 2).buffer, fake_memref(op, 1).buffer, *fake_memref(op, 1).size);
      op.params[3].value.a = 0;
      return ++exchange == status_exchange ? VT_ERR_TA_STATUS : TEEC_SUCCESS;
    };
    std::vector<uint8_t> piece(k.length, 0x05);
    VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlu_tee_algo_sm4_update(c, k.type, VORLU_TEE_DATA{piece.data(), k.length}, 1, &out), 0u)
        << k.type << " " << k.length << " " << k.status_exchange;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TEEC_InvokeCommand [0x16] failed: 0xfffe0000 / 4\n");
    EXPECT_EQ(out.dptr, nullptr) << k.type << " " << k.length << " " << k.status_exchange;
    EXPECT_EQ(out.dsize, 0u);
    EXPECT_EQ(sessions_open(), 0);
    free(out.dptr);
    free(c);
  }
}

}  // namespace

namespace {

bool all_zero(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Every way an SM4 stream ends leaves no state in the context the caller
// frees: the key schedule and chaining value the TA returned are wiped.
TEST_F(Streams, EndedSm4StreamLeavesNoStateInTheContext) {
  struct Case {
    const char *what;
    ALGO_SM4_OP_TYPE type;
    uint32_t flag;
    int fail_exchange;  // 1-based exchange of the update that fails, 0: none
  } const cases[] = {
      {"last piece of an encryption", SM4_CRYPTO_ENCRYPT, 1, 0},
      {"last piece of a decryption", SM4_CRYPTO_DECRYPT, 1, 0},
      {"failed last piece", SM4_CRYPTO_DECRYPT, 1, 1},
      {"failed piece before the last", SM4_CRYPTO_ENCRYPT, 0, 1},
  };
  for (const Case &k : cases) {
    SetUp();
    auto answer = fake_tee().on_invoke;
    int exchange = 0;
    const int fail_at = k.fail_exchange;
    // Init answers with a state of its own; updates as the fixture does.
    fake_tee().on_invoke = [&, answer](uint32_t command, TEEC_Operation &op, uint32_t &origin) -> TEEC_Result {
      if (command == 21) {
        memset(fake_memref(op, 2).buffer, 0xA7, *fake_memref(op, 2).size);
        return TEEC_SUCCESS;
      }
      memset(fake_memref(op, 0).buffer, 0xB3, *fake_memref(op, 0).size);
      memcpy(fake_memref(op, 2).buffer, fake_memref(op, 1).buffer, *fake_memref(op, 1).size);
      return ++exchange == fail_at ? TEEC_ERROR_SHORT_BUFFER : answer(command, op, origin);
    };
    ALGO_SM4_CTX *c = open_sm4(k.type);
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(all_zero(c->content, sizeof c->content)) << k.what;
    std::vector<uint8_t> piece(32, 0x10);
    VORLU_TEE_DATA out{};
    testing::internal::CaptureStderr();
    vorlu_tee_algo_sm4_update(c, k.type, VORLU_TEE_DATA{piece.data(), 32}, k.flag, &out);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sessions_open(), 0) << k.what;
    EXPECT_TRUE(all_zero(c->content, sizeof c->content)) << k.what;
    free(out.dptr);
    free(c);
  }
}

// Giving a stream up: the session closes at once, nothing is sent, the state
// is wiped, and the context is then ended like any other.
TEST_F(Streams, AbortEndsAStreamWithoutItsLastPiece) {
  ALGO_SM3_CTX *h = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&h), 0u);
  uint8_t piece[32] = {};
  ASSERT_EQ(vorlu_tee_algo_sm3_update(h, VORLU_TEE_DATA{piece, 32}), 0u);
  memset(h->content, 0xA5, sizeof h->content);  // state as a TA would leave it
  ALGO_SM4_CTX *c = open_sm4(SM4_CRYPTO_ENCRYPT);
  ASSERT_NE(c, nullptr);
  memset(c->content, 0x5A, sizeof c->content);
  EXPECT_EQ(sessions_open(), 2);  // the fake admits a second session
  const size_t sent = fake_tee().invocations.size();

  vorlu_tee_algo_sm3_abort(h);
  EXPECT_EQ(sessions_open(), 1);
  vorlu_tee_algo_sm4_abort(c);
  EXPECT_EQ(sessions_open(), 0);
  EXPECT_EQ(fake_tee().finalize_calls, 2);
  EXPECT_TRUE(all_zero(h->content, sizeof h->content));
  EXPECT_TRUE(all_zero(c->content, sizeof c->content));

  uint8_t digest[32];
  VORLU_TEE_DATA out{};
  EXPECT_EQ(vorlu_tee_algo_sm3_update(h, VORLU_TEE_DATA{piece, 32}), TEEC_ERROR_BAD_STATE);
  EXPECT_EQ(vorlu_tee_algo_sm3_finalize(h, digest), TEEC_ERROR_BAD_STATE);
  EXPECT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{piece, 16}, 1, &out), TEEC_ERROR_BAD_STATE);
  // Ended streams, a context the library never opened, and NULL are left alone.
  vorlu_tee_algo_sm3_abort(h);
  vorlu_tee_algo_sm4_abort(c);
  ALGO_SM4_CTX blank{};
  vorlu_tee_algo_sm4_abort(&blank);
  vorlu_tee_algo_sm3_abort(nullptr);
  vorlu_tee_algo_sm4_abort(nullptr);
  EXPECT_EQ(fake_tee().close_calls, 2);
  EXPECT_EQ(fake_tee().invocations.size(), sent);
  free(h);
  free(c);
}

// A stream that ended by its last piece is not closed a second time.
TEST_F(Streams, AbortAfterTheEndClosesNothing) {
  ALGO_SM3_CTX *h = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&h), 0u);
  uint8_t digest[32];
  ASSERT_EQ(vorlu_tee_algo_sm3_finalize(h, digest), 0u);
  ALGO_SM4_CTX *c = open_sm4(SM4_CRYPTO_ENCRYPT);
  ASSERT_NE(c, nullptr);
  uint8_t piece[5] = {1, 2, 3, 4, 5};
  VORLU_TEE_DATA out{};
  ASSERT_EQ(vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{piece, 5}, 1, &out), 0u);
  free(out.dptr);
  ASSERT_EQ(fake_tee().close_calls, 2);
  vorlu_tee_algo_sm3_abort(h);
  vorlu_tee_algo_sm4_abort(c);
  EXPECT_EQ(fake_tee().close_calls, 2);
  EXPECT_EQ(fake_tee().finalize_calls, 2);
  free(h);
  free(c);
}

}  // namespace

// Shared memory once per stream: one block allocated at init and released
// (wiped) at the stream's end, whichever way it ends; every command of the
// stream refers into that block, and the TA sees the memory references,
// sizes and bytes a temporary reference would have given it.
bool refers_into(const FakeInvocation &inv, const TEEC_SharedMemory *block) {
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const uint32_t t = TEEC_PARAM_TYPE_GET(inv.sent_types, i);
    if (t == TEEC_NONE || t <= TEEC_VALUE_INOUT) continue;
    if (t < TEEC_MEMREF_PARTIAL_INPUT || inv.blocks[i] != block) return false;
    any = true;
  }
  return any;
}

TEST_F(Streams, Sm3StreamSendsItsPiecesThroughOneBlock) {
  ALGO_SM3_CTX *c = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&c), 0u);
  ASSERT_EQ(fake_tee().allocate_calls, 1);
  ASSERT_EQ(fake_tee().live_blocks.size(), 1u);
  const TEEC_SharedMemory *block = fake_tee().live_blocks[0];
  std::vector<uint8_t> piece(4096);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 7 + 1);
  for (int n = 0; n < 3; ++n) ASSERT_EQ(vorlu_tee_algo_sm3_update(c, VORLU_TEE_DATA{piece.data(), 4096}), 0u);
  uint8_t digest[32];
  ASSERT_EQ(vorlu_tee_algo_sm3_finalize(c, digest), 0u);
  const auto &inv = fake_tee().invocations;
  ASSERT_EQ(inv.size(), 5u);
  for (const FakeInvocation &i : inv) EXPECT_TRUE(refers_into(i, block)) << "command " << i.command;
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(inv[n].types, 0x2057u);
    EXPECT_EQ(inv[n].bytes[1], piece);
  }
  EXPECT_EQ(fake_tee().allocate_calls, 1);  // none per piece
  EXPECT_EQ(fake_tee().release_calls, 1);
  EXPECT_TRUE(fake_tee().live_blocks.empty());
  EXPECT_EQ(fake_tee().released_wiped, std::vector<bool>{true});
  free(c);
}

TEST_F(Streams, Sm4StreamReleasesItsBlockAtEveryEnd) {
  // Ended by its last piece, by an abort, and by a failed piece.
  for (int end = 0; end < 3; ++end) {
    SetUp();
    fail_exchange_ = end == 2 ? 1 : 0;
    ALGO_SM4_CTX *c = open_sm4(SM4_CRYPTO_ENCRYPT);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(fake_tee().live_blocks.size(), 1u);
    const TEEC_SharedMemory *block = fake_tee().live_blocks[0];
    std::vector<uint8_t> piece(64, 0x3C);
    VORLU_TEE_DATA out{};
    testing::internal::CaptureStderr();
    if (end == 1)
      vorlu_tee_algo_sm4_abort(c);
    else
      vorlu_tee_algo_sm4_update(c, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{piece.data(), 64}, end == 0 ? 1 : 0, &out);
    testing::internal::GetCapturedStderr();
    free(out.dptr);
    EXPECT_TRUE(fake_tee().live_blocks.empty()) << end;
    EXPECT_EQ(fake_tee().allocate_calls, 1) << end;
    EXPECT_EQ(fake_tee().released_wiped, std::vector<bool>{true}) << end;
    EXPECT_EQ(sessions_open(), 0) << end;
    for (const FakeInvocation &i : fake_tee().invocations) EXPECT_TRUE(refers_into(i, block)) << end;
    // The init command, its key and IV too, went through the block.
    EXPECT_EQ(fake_tee().invocations[0].types, 0x2651u);
    free(c);
  }
}

TEST_F(Streams, NoBlockNoStream) {
  fake_tee().allocate_result = TEEC_ERROR_OUT_OF_MEMORY;
  ALGO_SM3_CTX *c3 = reinterpret_cast<ALGO_SM3_CTX *>(8);
  EXPECT_EQ(vorlu_tee_algo_sm3_init(&c3), TEEC_ERROR_OUT_OF_MEMORY);
  ALGO_SM4_CTX *c4 = nullptr;
  EXPECT_EQ(vorlu_tee_algo_sm4_init(&c4, SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, key_, iv_), TEEC_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(c4, nullptr);
  EXPECT_EQ(sessions_open(), 0);  // the sessions opened for them are closed again
  EXPECT_TRUE(fake_tee().invocations.empty());
}
