// The SM3 record as data: the byte counters across 2^32, the 128-byte image
// that streams keep, and lengths that must change nothing.
#include "sm3.h"
#include "sm3_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

using sm3_oracle::Bytes;

namespace {

// The digest a record must produce for the given byte count, prefix (the
// bytes already in pending) and data, computed with plain 64-bit arithmetic:
// whole blocks of prefix || data through sm3_compress from the initial value,
// then 0x80, zeros up to 56 mod 64, and count * 8 mod 2^64 big-endian.
Bytes expected_digest(uint64_t count_after, const Bytes &prefix, const Bytes &data)
{
  Bytes msg = prefix;
  msg.insert(msg.end(), data.begin(), data.end());
  msg.push_back(0x80);
  while (msg.size() % 64 != 56)
    msg.push_back(0);
  const uint64_t bits = count_after * 8;
  for (int shift = 56; shift >= 0; shift -= 8)
    msg.push_back(static_cast<uint8_t>(bits >> shift));

  sm3_hash_state ref{};
  sm3_hash_init(&ref);
  for (size_t off = 0; off < msg.size(); off += 64)
    sm3_compress(&ref, msg.data() + off);
  Bytes out;
  for (uint32_t word : ref.chain)
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(word >> shift));
  return out;
}

struct CounterCase {
  uint32_t low;
  uint32_t high;
  int32_t len;
};

// Counts placed just below 2^32 (and below 2^64) so that absorbing carries
// into count_high (or wraps the whole count); some with a partial block
// pending, and high words whose top bits leave the 64-bit bit length.
const CounterCase counter_cases[] = {
  { 0xFFFFFFC0u, 0, 64 }, { 0xFFFFFFC0u, 0, 128 },           { 0xFFFFFF80u, 0, 200 },
  { 0xFFFFFFF0u, 0, 16 }, { 0xFFFFFFF0u, 0, 100 },           { 0xFFFFFFFFu, 0, 1 },
  { 0xFFFFFFC5u, 7, 60 }, { 0xFFFFFFC0u, 0x1FFFFFFFu, 100 }, { 0xFFFFFFC0u, 0xFFFFFFFFu, 64 },
};

TEST(Sm3State, CounterCarriesIntoHighWordAndIntoTheBitLength)
{
  for (const auto &c : counter_cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.high << ":" << c.low << " + " << std::dec << c.len);
    std::mt19937 rng(c.low ^ c.high ^ static_cast<uint32_t>(c.len));
    const Bytes prefix = sm3_oracle::random_bytes(rng, c.low % 64);
    const Bytes data = sm3_oracle::random_bytes(rng, static_cast<size_t>(c.len));

    sm3_hash_state state{};
    sm3_hash_init(&state);
    state.count_low = c.low;
    state.count_high = c.high;
    std::copy(prefix.begin(), prefix.end(), state.pending);
    sm3_hash_absorb(&state, data.data(), c.len);

    const uint64_t count = ((static_cast<uint64_t>(c.high) << 32) | c.low) + static_cast<uint64_t>(c.len);
    EXPECT_EQ(state.count_low, static_cast<uint32_t>(count));
    EXPECT_EQ(state.count_high, static_cast<uint32_t>(count >> 32));

    Bytes out(32);
    sm3_hash_finalize(&state, out.data());
    EXPECT_EQ(out, expected_digest(count, prefix, data));
  }
}

// The high word reaches the digest: two records that differ only in
// count_high hash differently.
TEST(Sm3State, FinalizeReadsTheHighWord)
{
  sm3_hash_state a{}, b{};
  sm3_hash_init(&a);
  sm3_hash_init(&b);
  b.count_high = 1;
  Bytes da(32), db(32);
  sm3_hash_finalize(&a, da.data());
  sm3_hash_finalize(&b, db.data());
  EXPECT_EQ(da, sm3_oracle::sm3({}));
  EXPECT_EQ(db, expected_digest(uint64_t{ 1 } << 32, {}, {}));
  EXPECT_NE(da, db);
}

// A stream keeps only bytes 0..127 of the record between commands; a
// record rebuilt from them with the rest zero continues the same hash.
TEST(Sm3State, FirstBytesSavedAndRestoredContinueTheHash)
{
  std::mt19937 rng(128);
  const Bytes msg = sm3_oracle::random_bytes(rng, 300);
  const Bytes expected = sm3_oracle::sm3(msg);
  for (size_t cut : { 0, 1, 55, 63, 64, 65, 100, 127, 128, 200, 300 }) {
    SCOPED_TRACE(cut);
    sm3_hash_state first{};
    sm3_hash_init(&first);
    sm3_hash_absorb(&first, msg.data(), static_cast<int32_t>(cut));
    uint8_t saved[128];
    std::memcpy(saved, &first, sizeof(saved));
    for (size_t i = 104; i < sizeof(saved); i++)
      ASSERT_EQ(saved[i], 0) << "offset " << i;

    sm3_hash_state resumed;
    std::memset(&resumed, 0, sizeof(resumed));
    std::memcpy(&resumed, saved, sizeof(saved));
    sm3_hash_absorb(&resumed, msg.data() + cut, static_cast<int32_t>(msg.size() - cut));
    Bytes out(32);
    sm3_hash_finalize(&resumed, out.data());
    EXPECT_EQ(out, expected);
  }
}

// Plain hashing never touches the pads, and init leaves pending alone.
TEST(Sm3State, PlainHashingLeavesPadsAlone)
{
  sm3_hash_state state;
  std::memset(&state, 0xA5, sizeof(state));
  sm3_hash_init(&state);
  for (uint8_t b : state.pending)
    ASSERT_EQ(b, 0xA5);
  const Bytes msg(150, 0x61);
  sm3_hash_absorb(&state, msg.data(), static_cast<int32_t>(msg.size()));
  Bytes out(32);
  sm3_hash_finalize(&state, out.data());
  EXPECT_EQ(out, sm3_oracle::sm3(msg));
  for (size_t i = 0; i < 64; i++) {
    EXPECT_EQ(state.inner_pad[i], 0xA5) << i;
    EXPECT_EQ(state.outer_pad[i], 0xA5) << i;
  }
}

TEST(Sm3State, ZeroAndNegativeLengthsChangeNothing)
{
  std::mt19937 rng(0);
  const Bytes data = sm3_oracle::random_bytes(rng, 70);
  sm3_hash_state state;
  std::memset(&state, 0x3C, sizeof(state));
  sm3_hash_init(&state);
  sm3_hash_absorb(&state, data.data(), 70);
  sm3_hash_state before;
  std::memcpy(&before, &state, sizeof(state));

  for (int32_t len : { 0, -1, -64, INT32_MIN }) {
    SCOPED_TRACE(len);
    sm3_hash_absorb(&state, data.data(), len);
    EXPECT_EQ(std::memcmp(&state, &before, sizeof(state)), 0);
    sm3_hash_absorb(&state, nullptr, len);
    EXPECT_EQ(std::memcmp(&state, &before, sizeof(state)), 0);
  }
}

}  // namespace
