// HMAC-SM3 against OpenSSL's HMAC with SM3, across the key sizes that take
// different paths: empty, shorter than a block, exactly a block (used as it
// is) and longer (hashed first).
#include "sm3.h"
#include "sm3_oracle.h"

#include <gtest/gtest.h>

using sm3_oracle::Bytes;

namespace {

const size_t key_sizes[] = { 0, 1, 16, 32, 63, 64, 65, 100, 200 };
const size_t message_sizes[] = { 0, 3, 55, 64, 1000 };

TEST(Sm3Keyed, OneShotMatchesOpenSslHmac)
{
  std::mt19937 rng(2104);
  for (size_t key_len : key_sizes)
    for (size_t msg_len : message_sizes) {
      SCOPED_TRACE(testing::Message() << "key " << key_len << ", message " << msg_len);
      const Bytes key = sm3_oracle::random_bytes(rng, key_len);
      const Bytes msg = sm3_oracle::random_bytes(rng, msg_len);
      Bytes out(32);
      sm3_keyed_digest(key.data(), static_cast<int32_t>(key.size()), msg.data(), static_cast<int32_t>(msg.size()),
                       out.data());
      EXPECT_EQ(out, sm3_oracle::hmac_sm3(key, msg));
    }
}

TEST(Sm3Keyed, IncrementalMatchesOpenSslHmac)
{
  std::mt19937 rng(36);
  const Bytes msg = sm3_oracle::random_bytes(rng, 500);
  for (size_t key_len : key_sizes) {
    SCOPED_TRACE(key_len);
    const Bytes key = sm3_oracle::random_bytes(rng, key_len);
    sm3_hash_state state{};
    sm3_keyed_init(&state, key.data(), static_cast<int32_t>(key.size()));
    for (size_t off = 0; off < msg.size(); off += 77)
      sm3_hash_absorb(&state, msg.data() + off, static_cast<int32_t>(std::min<size_t>(77, msg.size() - off)));
    Bytes out(32);
    sm3_keyed_finalize(&state, out.data());
    EXPECT_EQ(out, sm3_oracle::hmac_sm3(key, msg));
  }
}

// A negative key length is the empty key, like a zero one.
TEST(Sm3Keyed, NegativeKeyLengthIsTheEmptyKey)
{
  const Bytes msg = sm3_oracle::from_text("abc");
  Bytes out(32);
  sm3_keyed_digest(nullptr, -5, msg.data(), 3, out.data());
  EXPECT_EQ(out, sm3_oracle::hmac_sm3({}, msg));
}

}  // namespace
