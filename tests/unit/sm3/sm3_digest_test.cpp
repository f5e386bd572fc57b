// SM3 digests: the examples of GB/T 32905, the padding boundaries, and
// agreement with OpenSSL for one-shot and piecewise hashing.
#include "sm3.h"
#include "sm3_oracle.h"

#include <gtest/gtest.h>

#include <string>

using sm3_oracle::Bytes;

namespace {

Bytes one_shot(const Bytes &msg)
{
  Bytes out(32);
  sm3_digest(msg.data(), static_cast<int32_t>(msg.size()), out.data());
  return out;
}

// Absorbs msg in consecutive pieces of the given sizes (the last piece takes
// whatever remains) and finalizes.
Bytes in_pieces(const Bytes &msg, const std::vector<size_t> &sizes)
{
  sm3_hash_state state{};
  sm3_hash_init(&state);
  size_t off = 0;
  for (size_t size : sizes) {
    size_t n = std::min(size, msg.size() - off);
    sm3_hash_absorb(&state, msg.data() + off, static_cast<int32_t>(n));
    off += n;
  }
  sm3_hash_absorb(&state, msg.data() + off, static_cast<int32_t>(msg.size() - off));
  Bytes out(32);
  sm3_hash_finalize(&state, out.data());
  return out;
}

struct PublishedVector {
  std::string message;
  std::string digest;
};

// GB/T 32905-2016, Appendix A, examples 1 and 2.
const PublishedVector published[] = {
  { "abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0" },
  { "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd",
    "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732" },
};

TEST(Sm3Digest, PublishedExamples)
{
  for (const auto &v : published) {
    SCOPED_TRACE(v.message);
    const Bytes msg = sm3_oracle::from_text(v.message);
    EXPECT_EQ(one_shot(msg), sm3_oracle::from_hex(v.digest));
    EXPECT_EQ(in_pieces(msg, { 1, 1, 1 }), sm3_oracle::from_hex(v.digest));
  }
}

// Every length around the one- and two-block padding boundaries (0, 55, 56,
// 63, 64, 119, 120, ...) agrees with OpenSSL.
TEST(Sm3Digest, EveryLengthUpTo200MatchesOpenSsl)
{
  std::mt19937 rng(3205);
  for (size_t len = 0; len <= 200; len++) {
    SCOPED_TRACE(len);
    const Bytes msg = sm3_oracle::random_bytes(rng, len);
    EXPECT_EQ(one_shot(msg), sm3_oracle::sm3(msg));
  }
}

// The padding length is 1..64 bytes plus the 8-byte length, so after
// finalize the counter stands at the smallest multiple of 64 that holds the
// message, the 0x80 byte and the length: one final block for 55 bytes, two
// for 56.
TEST(Sm3Digest, PaddingFillsToTheNextBlockBoundary)
{
  const uint8_t msg[130] = {};
  for (uint32_t len = 0; len <= sizeof(msg); len++) {
    SCOPED_TRACE(len);
    sm3_hash_state state{};
    sm3_hash_init(&state);
    sm3_hash_absorb(&state, msg, static_cast<int32_t>(len));
    uint8_t out[32];
    sm3_hash_finalize(&state, out);
    const uint32_t padded = (len + 9 + 63) / 64 * 64;
    EXPECT_EQ(state.count_low, padded);
    EXPECT_EQ(state.count_high, 0u);
  }
}

TEST(Sm3Digest, EmptyMessageMatchesOpenSsl)
{
  sm3_hash_state state{};
  sm3_hash_init(&state);
  Bytes out(32);
  sm3_hash_finalize(&state, out.data());
  EXPECT_EQ(out, sm3_oracle::sm3({}));
  Bytes shot(32);
  sm3_digest(nullptr, 0, shot.data());
  EXPECT_EQ(shot, sm3_oracle::sm3({}));
}

TEST(Sm3Digest, RandomMessagesMatchOpenSsl)
{
  std::mt19937 rng(32905);
  for (int i = 0; i < 200; i++) {
    const Bytes msg = sm3_oracle::random_bytes(rng, rng() % 5000);
    SCOPED_TRACE(msg.size());
    EXPECT_EQ(one_shot(msg), sm3_oracle::sm3(msg));
  }
}

TEST(Sm3Digest, AnySplitEqualsOneCall)
{
  std::mt19937 rng(7);
  const Bytes msg = sm3_oracle::random_bytes(rng, 333);
  const Bytes expected = sm3_oracle::sm3(msg);
  const std::vector<std::vector<size_t>> splits = {
    std::vector<size_t>(333, 1),                          // one byte at a time
    { 63, 1, 64, 65, 63 },                                // up to, at and across block boundaries
    { 1, 63, 64, 64 },           { 0, 100, 0, 28, 200 },  // empty pieces in between
    { 65, 65, 65, 65 },          { 130, 3 },
  };
  for (const auto &sizes : splits)
    EXPECT_EQ(in_pieces(msg, sizes), expected);
  for (int i = 0; i < 50; i++) {
    std::vector<size_t> sizes;
    for (size_t total = 0; total < msg.size();) {
      sizes.push_back(rng() % 150);
      total += sizes.back();
    }
    EXPECT_EQ(in_pieces(msg, sizes), expected);
  }
}

// out is written only after all of data has been read.
TEST(Sm3Digest, OutputMayOverlapInput)
{
  std::mt19937 rng(11);
  Bytes buf = sm3_oracle::random_bytes(rng, 32);
  const Bytes expected = sm3_oracle::sm3(buf);
  sm3_digest(buf.data(), 32, buf.data());
  EXPECT_EQ(buf, expected);
}

}  // namespace
