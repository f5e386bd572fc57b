// The SM3 stream through the library and teesim's crypto_engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/openssl_oracle.h"
#include "vorlu_tee_client.h"

namespace {

const std::string kOpenSessionBusy =
    "UUID: { 0xc6c53aba 0x9669 0x4668 { 0xa7 0xf2 0x20 0x56 0x29 0xd0 0x0f 0x88 }}  "
    "TEEC_Opensession failed with code 0xffff000d origin 0x3init tee session failed: 0xffff000d\n";

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  return v;
}

// Hashes data in pieces of the given sizes (the last size repeats).
std::vector<uint8_t> stream_digest(const std::vector<uint8_t> &data, const std::vector<size_t> &pieces) {
  ALGO_SM3_CTX *ctx = nullptr;
  EXPECT_EQ(vorlu_tee_algo_sm3_init(&ctx), 0u);
  if (ctx == nullptr) return {};
  size_t off = 0, k = 0;
  while (off < data.size()) {
    const size_t n = std::min(pieces[std::min(k++, pieces.size() - 1)], data.size() - off);
    VORLU_TEE_DATA piece{const_cast<uint8_t *>(data.data()) + off, static_cast<uint32_t>(n)};
    EXPECT_EQ(vorlu_tee_algo_sm3_update(ctx, piece), 0u);
    off += n;
  }
  std::vector<uint8_t> digest(32);
  EXPECT_EQ(vorlu_tee_algo_sm3_finalize(ctx, digest.data()), 0u);
  free(ctx);
  return digest;
}

TEST(LibrarySm3, PublishedVectorsAndEmptyMessage) {
  const std::string abc = "abc";
  EXPECT_EQ(stream_digest(std::vector<uint8_t>(abc.begin(), abc.end()), {3}),
            from_hex("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));
  std::string abcd16;
  for (int i = 0; i < 16; ++i) abcd16 += "abcd";
  EXPECT_EQ(stream_digest(std::vector<uint8_t>(abcd16.begin(), abcd16.end()), {64}),
            from_hex("debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"));
  EXPECT_EQ(stream_digest({}, {1}), openssl_sm3("", 0));
}

TEST(LibrarySm3, PieceSizesDoNotChangeTheDigest) {
  const std::vector<uint8_t> data = pattern(10000);
  const std::vector<uint8_t> big = stream_digest(data, {4096, 4096, 1808});
  EXPECT_EQ(big, openssl_sm3(data.data(), data.size()));
  EXPECT_EQ(stream_digest(data, {1}), big);
}

TEST(LibrarySm3, TenMebibytesMatchOpenSsl) {
  const std::vector<uint8_t> data = pattern(10u << 20);
  EXPECT_EQ(stream_digest(data, {4096}), openssl_sm3(data.data(), data.size()));
}

TEST(LibrarySm3, RefusedLengthsKeepTheStreamUsable) {
  ALGO_SM3_CTX *ctx = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&ctx), 0u);
  std::vector<uint8_t> buf(4097, 'a');
  EXPECT_EQ(vorlu_tee_algo_sm3_update(ctx, VORLU_TEE_DATA{buf.data(), 0}), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm3_update(ctx, VORLU_TEE_DATA{buf.data(), 4097}), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm3_update(ctx, VORLU_TEE_DATA{nullptr, 4}), VT_ERR_BAD_PARAM);
  EXPECT_EQ(vorlu_tee_algo_sm3_finalize(ctx, nullptr), VT_ERR_BAD_PARAM);
  ASSERT_EQ(vorlu_tee_algo_sm3_update(ctx, VORLU_TEE_DATA{buf.data(), 4096}), 0u);
  std::vector<uint8_t> digest(32);
  ASSERT_EQ(vorlu_tee_algo_sm3_finalize(ctx, digest.data()), 0u);
  EXPECT_EQ(digest, openssl_sm3(buf.data(), 4096));
  free(ctx);
}

TEST(LibrarySm3, OpenStreamHoldsTheOnlySessionUntilFinalize) {
  // This thread holds the stream, so its other calls wait for themselves:
  // they fail after the bound, with the lines of the last attempt only.
  setenv("VORLU_TEE_BUSY_WAIT_MS", "50", 1);
  ALGO_SM3_CTX *ctx = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&ctx), 0u);
  VORLU_TEE_DATA random{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_random(8, &random), TEEC_ERROR_BUSY);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kOpenSessionBusy);
  ALGO_SM3_CTX *second = reinterpret_cast<ALGO_SM3_CTX *>(8);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm3_init(&second), TEEC_ERROR_BUSY);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(second, reinterpret_cast<ALGO_SM3_CTX *>(8));  // unchanged after a failed session opening
  uint8_t digest[32];
  ASSERT_EQ(vorlu_tee_algo_sm3_finalize(ctx, digest), 0u);
  // Ended: refused without using the closed session.
  uint8_t byte = 0;
  EXPECT_EQ(vorlu_tee_algo_sm3_update(ctx, VORLU_TEE_DATA{&byte, 1}), TEEC_ERROR_BAD_STATE);
  EXPECT_EQ(vorlu_tee_algo_sm3_finalize(ctx, digest), TEEC_ERROR_BAD_STATE);
  free(ctx);
  ASSERT_EQ(vorlu_tee_algo_random(8, &random), 0u);
  free(random.dptr);
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&ctx), 0u);
  ASSERT_EQ(vorlu_tee_algo_sm3_finalize(ctx, digest), 0u);
  free(ctx);
}

TEST(LibrarySm3, AbortedStreamLeavesCryptoEngineFreeAtOnce) {
  // No waiting: a call that found crypto_engine still held would fail.
  setenv("VORLU_TEE_BUSY_WAIT_MS", "0", 1);
  ALGO_SM3_CTX *ctx = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&ctx), 0u);
  const std::vector<uint8_t> data = pattern(100);
  ASSERT_EQ(vorlu_tee_algo_sm3_update(ctx, VORLU_TEE_DATA{const_cast<uint8_t *>(data.data()), 100}), 0u);
  vorlu_tee_algo_sm3_abort(ctx);
  free(ctx);
  VORLU_TEE_DATA random{};
  ASSERT_EQ(vorlu_tee_algo_random(8, &random), 0u);
  free(random.dptr);
  // A new stream after it gives the digest of its own pieces only.
  EXPECT_EQ(stream_digest(data, {100}), openssl_sm3(data.data(), data.size()));
  unsetenv("VORLU_TEE_BUSY_WAIT_MS");
}

}  // namespace
