// Malformed frames at the daemon: random bytes, truncated frames, lengths
// and sizes past every bound, unknown kinds and types. Each one closes its
// own connection and is logged; a well-formed client keeps being served.

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using teesim_test::session;

// The frame layout as documented: magic "TSIM", version, kind, payload
// length, in host order; then 32-bit words.
constexpr uint32_t kMagic = 0x4d495354;
constexpr uint16_t kVersion = teesim_test::kProtocolVersion;
constexpr uint16_t kOpen = 1, kInvoke = 2;
constexpr uint32_t kMemrefBound = 1u << 20;
constexpr uint32_t kPayloadBound = 4 * kMemrefBound + (64u << 10);

struct frame {
  std::vector<uint8_t> bytes;
  void u32(uint32_t v) {
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4);
  }
  void u16(uint16_t v) {
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 2);
  }
};

frame header(uint32_t magic, uint16_t version, uint16_t kind, uint32_t length) {
  frame f;
  f.u32(magic);
  f.u16(version);
  f.u16(kind);
  f.u32(length);
  return f;
}

// A header whose length matches the payload that follows.
frame with_payload(uint16_t kind, const std::vector<uint32_t> &words) {
  frame f = header(kMagic, kVersion, kind, static_cast<uint32_t>(4 * words.size()));
  for (uint32_t w : words) f.u32(w);
  return f;
}

frame malformed(int category, std::mt19937 &gen) {
  switch (category) {
    case 0: {  // random bytes
      frame f;
      f.bytes.resize(1 + gen() % 64);
      for (uint8_t &b : f.bytes) b = static_cast<uint8_t>(gen());
      return f;
    }
    case 1: return header(kMagic, kVersion, kInvoke, kPayloadBound + 1 + gen() % 1000);
    case 2: return header(kMagic, kVersion, kInvoke, 0xFFFFFFFFu);
    case 3: return header(kMagic ^ (1u + gen() % 0xFFFF), kVersion, kInvoke, 8);
    case 4: {  // the version before this one, or one still to come
      uint16_t version = gen() % 2 ? kVersion - 1 : static_cast<uint16_t>(kVersion + 1 + gen() % 100);
      return header(kMagic, version, kInvoke, 8);
    }
    case 5: {  // header cut short
      frame f = header(kMagic, kVersion, kInvoke, 8);
      f.bytes.resize(1 + gen() % 11);
      return f;
    }
    case 6: {  // payload cut short
      frame f = header(kMagic, kVersion, kInvoke, 100);
      f.bytes.resize(12 + gen() % 100);
      return f;
    }
    case 7: return with_payload(static_cast<uint16_t>(5 + gen() % 100), {1, 2, 3});
    case 8:  // a memref over the bound
      return with_payload(kInvoke, {1, 1, 0x5, 0, kMemrefBound + 1, kMemrefBound + 1});
    case 9:  // a memref whose bytes do not match its size
      return with_payload(kInvoke, {1, 1, 0x5, 0, 16, 4, 0});
    case 10:  // registered-memory and unknown types
      return with_payload(kInvoke, {1, 1, static_cast<uint32_t>(0x8 + gen() % 8), 0, 0, 0});
    case 11:  // a types word past 16 bits
      return with_payload(kInvoke, {1, 1, 0x10000u << (gen() % 16)});
    case 12:  // an OUTPUT memref that carries bytes in
      return with_payload(kInvoke, {1, 1, 0x6, 0, 4, 4, 0xDEADBEEF});
    case 13:  // an opening with trailing bytes
      return with_payload(kOpen, {1, 2, 3, 4, 0, 0, 0xDEAD});
    default:  // an opening cut inside the UUID
      return with_payload(kOpen, {1, 2});
  }
}
constexpr int kCategories = 15;

// Sends the bytes on a fresh connection, ends the sending side, and waits
// for the daemon to close the connection.
void send_and_wait_close(const std::vector<uint8_t> &bytes) {
  int fd = teesim_test::connect_to_daemon();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  shutdown(fd, SHUT_WR);
  char buf[256];
  ssize_t n;
  size_t answered = 0;
  while ((n = read(fd, buf, sizeof buf)) > 0) answered += static_cast<size_t>(n);
  EXPECT_EQ(answered, 0u) << "a malformed frame got an answer";
  close(fd);
}

TEST(MalformedFrames, TenThousandAreRefusedWhileAGoodClientIsServed) {
  ASSERT_NE(getenv("TEESIM_SOCKET"), nullptr);
  session good(teesim_test::kMultiTa);
  ASSERT_TRUE(good.open());
  size_t logged_before = teesim_test::count_matching("teesimd: malformed frame from pid .*; connection closed");
  std::mt19937 gen(20240601);
  constexpr int kFrames = 10000;
  uint32_t served = 0;
  for (int i = 0; i < kFrames; ++i) {
    send_and_wait_close(malformed(i % kCategories, gen).bytes);
    if (i % 100 == 0) {
      TEEC_Operation op{};
      op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
      op.params[0].value = {static_cast<uint32_t>(i), 0};
      ASSERT_EQ(good.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
      ASSERT_EQ(op.params[0].value.a, ~static_cast<uint32_t>(i));
      ++served;
    }
  }
  EXPECT_EQ(served, static_cast<uint32_t>(kFrames / 100));
  EXPECT_EQ(good.count(), served + 1);
  EXPECT_GE(teesim_test::count_matching("teesimd: malformed frame from pid .*; connection closed"),
            logged_before + kFrames);
  session later(teesim_test::kSingleTa);  // the daemon still starts TAs
  EXPECT_TRUE(later.open());
}

// A raw connection to the daemon, for requests libteec would never send.
class raw_client {
 public:
  raw_client() : fd_(teesim_test::connect_to_daemon()) {}
  ~raw_client() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  bool send_frame(const frame &f) {
    return send(fd_, f.bytes.data(), f.bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.bytes.size());
  }
  // The payload of the next answer; false when the daemon closed instead.
  bool read_answer(std::vector<uint32_t> *words) {
    uint32_t head[3];
    if (!read_all(head, sizeof head)) return false;
    words->assign(head[2] / 4, 0);
    return read_all(words->data(), 4 * words->size());
  }
  // Opens a session to the multi-session test TA; its id, or 0.
  uint32_t open_multi_session() {
    // The UUID's canonical bytes, four at a time in memory order.
    const uint8_t uuid[16] = {0x5e, 0x7d, 0x00, 0x01, 0x3c, 0x1a, 0x4b, 0x6e,
                              0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, 0x02};
    std::vector<uint32_t> words(4);
    memcpy(words.data(), uuid, sizeof uuid);
    words.push_back(0);  // login
    words.push_back(0);  // types: no parameters
    std::vector<uint32_t> answer;
    if (!send_frame(with_payload(kOpen, words)) || !read_answer(&answer) || answer.size() < 3 ||
        answer[0] != TEEC_SUCCESS)
      return 0;
    return answer[2];
  }

 private:
  bool read_all(void *buf, size_t n) {
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (n) {
      ssize_t r = read(fd_, p, n);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  int fd_;
};

struct null_memref_case {
  uint32_t type;
  bool served;
};

class NullMemrefFrame : public ::testing::TestWithParam<null_memref_case> {};

// libteec refuses a NULL INPUT or INOUT memref with a size; a client that
// writes the frame itself meets the same refusal at the daemon, and the TA
// never sees the request. A NULL OUTPUT memref with a size is a question
// for the TA and is served.
TEST_P(NullMemrefFrame, OnlyAnOutputMayBeNullWithASize) {
  ASSERT_NE(getenv("TEESIM_SOCKET"), nullptr);
  const null_memref_case c = GetParam();
  session good(teesim_test::kMultiTa);
  ASSERT_TRUE(good.open());
  uint32_t seen_before = good.count();
  size_t refused_before =
      teesim_test::count_matching("teesimd: malformed frame from pid .*: bad invoke request; connection closed");

  raw_client raw;
  ASSERT_TRUE(raw.connected());
  uint32_t sid = raw.open_multi_session();
  ASSERT_NE(sid, 0u);
  // P0 the NULL memref of 16 bytes (null flag, size, no bytes), P1 the
  // probe's answer.
  uint32_t types = c.type | (TEEC_VALUE_OUTPUT << 4);
  ASSERT_TRUE(raw.send_frame(with_payload(kInvoke, {sid, ECHO_CMD_PROBE, types, 1, 16, 0, 7, 7})));
  std::vector<uint32_t> answer;
  bool answered = raw.read_answer(&answer);
  EXPECT_EQ(answered, c.served);
  if (c.served) {
    // result origin session types | flags size data_len | a b
    ASSERT_EQ(answer.size(), 9u);
    EXPECT_EQ(answer[0], TEEC_SUCCESS);
    EXPECT_EQ(answer[7], 1u) << "the TA saw a NULL buffer";
    EXPECT_EQ(answer[8], 16u) << "the TA saw the size";
  }
  EXPECT_EQ(teesim_test::count_matching("teesimd: malformed frame from pid .*: bad invoke request; connection closed"),
            refused_before + (c.served ? 0 : 1));

  // The daemon goes on serving, and the TA saw only what was served.
  EXPECT_EQ(good.count(), seen_before + (c.served ? 2 : 1));
}

INSTANTIATE_TEST_SUITE_P(Types, NullMemrefFrame,
                         ::testing::Values(null_memref_case{TEEC_MEMREF_TEMP_INPUT, false},
                                           null_memref_case{TEEC_MEMREF_TEMP_INOUT, false},
                                           null_memref_case{TEEC_MEMREF_TEMP_OUTPUT, true}));

// A client that writes its frames itself cannot hand the TA a VALUE_OUTPUT
// of its own: the TA runtime gives it the TA as zero, as OP-TEE does.
TEST(OutputValueFrame, ReachesTheTaAsZeroWhateverTheFrameHolds) {
  ASSERT_NE(getenv("TEESIM_SOCKET"), nullptr);
  raw_client raw;
  ASSERT_TRUE(raw.connected());
  uint32_t sid = raw.open_multi_session();
  ASSERT_NE(sid, 0u);
  // P0 VALUE_OUTPUT {0x1234, 0x5678}; the echo TA leaves it alone.
  ASSERT_TRUE(raw.send_frame(with_payload(kInvoke, {sid, ECHO_CMD_ECHO, TEEC_VALUE_OUTPUT, 0x1234, 0x5678})));
  std::vector<uint32_t> answer;
  ASSERT_TRUE(raw.read_answer(&answer));
  // result origin session types | a b
  ASSERT_EQ(answer.size(), 6u);
  EXPECT_EQ(answer[0], TEEC_SUCCESS);
  EXPECT_EQ(answer[4], 0u);
  EXPECT_EQ(answer[5], 0u);
}

}  // namespace
