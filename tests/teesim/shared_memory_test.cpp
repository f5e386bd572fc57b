// Registered and allocated shared memory through libteec, and whole and
// partial references into it, against the rules OP-TEE's libteec keeps: the
// flags a block needs, the range a partial reference must lie in, the
// direction the TA sees, and what comes back (the size the TA left, the
// bytes only when they fit, nothing outside the reference's range).

#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using teesim_test::kSingleTa;
using teesim_test::random_bytes;
using teesim_test::session;

std::vector<uint8_t> inverted(std::vector<uint8_t> v) {
  for (uint8_t &b : v) b = static_cast<uint8_t>(~b);
  return v;
}

std::vector<uint8_t> bytes_of(const TEEC_SharedMemory &shm) {
  const uint8_t *p = static_cast<const uint8_t *>(shm.buffer);
  return std::vector<uint8_t>(p, p + shm.size);
}

// The first invocation of a context travels through its socket, the next
// ones through its area: each case is run on both.
constexpr const char *kPaths[] = {"socket", "area"};

class SharedMemory : public ::testing::Test {
 protected:
  session s{kSingleTa};
  void SetUp() override { ASSERT_TRUE(s.open()) << std::hex << s.open_result(); }
  TEEC_Context *context() { return s.get()->ctx; }

  // An allocated block of size bytes with flags, filled with fill.
  TEEC_SharedMemory allocate(size_t size, uint32_t flags, const std::vector<uint8_t> &fill = {}) {
    TEEC_SharedMemory shm{};
    shm.size = size;
    shm.flags = flags;
    EXPECT_EQ(TEEC_AllocateSharedMemory(context(), &shm), TEEC_SUCCESS);
    if (shm.buffer && !fill.empty()) memcpy(shm.buffer, fill.data(), size);
    return shm;
  }
};

TEST_F(SharedMemory, AllocatedBlocksAreZeroFilledAndSizeZeroHasABuffer) {
  TEEC_SharedMemory shm = allocate(4096, TEEC_MEM_INPUT | TEEC_MEM_OUTPUT);
  ASSERT_NE(shm.buffer, nullptr);
  EXPECT_EQ(shm.size, 4096u);
  EXPECT_EQ(bytes_of(shm), std::vector<uint8_t>(4096, 0));
  TEEC_ReleaseSharedMemory(&shm);
  EXPECT_EQ(shm.buffer, nullptr);
  TEEC_ReleaseSharedMemory(&shm);  // twice: nothing happens

  TEEC_SharedMemory empty = allocate(0, TEEC_MEM_INPUT);
  EXPECT_NE(empty.buffer, nullptr);
  EXPECT_EQ(empty.size, 0u);
  TEEC_ReleaseSharedMemory(&empty);
  TEEC_ReleaseSharedMemory(nullptr);
}

TEST_F(SharedMemory, RegisteringAndAllocatingRefuseWhatOpteeRefuses) {
  uint8_t buf[16];
  struct {
    uint32_t flags;
    void *buffer;
    bool context;
    TEEC_Result registering;
  } cases[] = {
      {TEEC_MEM_INPUT, buf, true, TEEC_SUCCESS},
      {TEEC_MEM_OUTPUT, buf, true, TEEC_SUCCESS},
      {TEEC_MEM_INPUT | TEEC_MEM_OUTPUT, buf, true, TEEC_SUCCESS},
      {0, buf, true, TEEC_ERROR_BAD_PARAMETERS},                   // no direction
      {TEEC_MEM_INPUT | 4, buf, true, TEEC_ERROR_BAD_PARAMETERS},  // an unknown flag
      {TEEC_MEM_INPUT, nullptr, true, TEEC_ERROR_BAD_PARAMETERS},  // nothing to register
      {TEEC_MEM_INPUT, buf, false, TEEC_ERROR_BAD_PARAMETERS},     // no context
  };
  for (const auto &c : cases) {
    TEEC_SharedMemory shm{c.buffer, sizeof buf, c.flags, nullptr, 0};
    EXPECT_EQ(TEEC_RegisterSharedMemory(c.context ? context() : nullptr, &shm), c.registering) << c.flags;
    if (c.registering == TEEC_SUCCESS) {
      EXPECT_EQ(shm.buffer, buf);  // the client's own memory, used in place
      TEEC_ReleaseSharedMemory(&shm);
      EXPECT_EQ(shm.buffer, nullptr);
    }
    // Allocating asks the same of flags and context, and no buffer.
    TEEC_SharedMemory block{nullptr, 32, c.flags, nullptr, 0};
    TEEC_Result expect = c.buffer == nullptr ? TEEC_SUCCESS : c.registering;
    EXPECT_EQ(TEEC_AllocateSharedMemory(c.context ? context() : nullptr, &block), expect) << c.flags;
    TEEC_ReleaseSharedMemory(&block);
  }
  EXPECT_EQ(TEEC_RegisterSharedMemory(context(), nullptr), TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(TEEC_AllocateSharedMemory(context(), nullptr), TEEC_ERROR_BAD_PARAMETERS);
}

// A whole reference takes its directions from the block's flags: INOUT
// comes back inverted by the echo, INPUT is copied to the next output,
// OUTPUT receives the input before it.
TEST_F(SharedMemory, WholeReferenceTravelsInTheDirectionsOfItsFlags) {
  for (const char *path : kPaths) {
    std::vector<uint8_t> data = random_bytes(300, 1);
    TEEC_SharedMemory both = allocate(data.size(), TEEC_MEM_INPUT | TEEC_MEM_OUTPUT, data);
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_WHOLE, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].memref.parent = &both;
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS) << path;
    EXPECT_EQ(bytes_of(both), inverted(data)) << path;
    EXPECT_EQ(op.params[0].memref.size, data.size()) << path;

    TEEC_SharedMemory in = allocate(data.size(), TEEC_MEM_INPUT, data);
    std::vector<uint8_t> out(data.size(), 0);
    op = TEEC_Operation{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_WHOLE, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].memref.parent = &in;
    op.params[1].tmpref = {out.data(), out.size()};
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS) << path;
    EXPECT_EQ(out, data) << path;
    EXPECT_EQ(bytes_of(in), data) << path;  // an input is never written back

    TEEC_SharedMemory outblock = allocate(data.size(), TEEC_MEM_OUTPUT);
    std::vector<uint8_t> part = random_bytes(120, 2);
    op = TEEC_Operation{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_WHOLE, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = {part.data(), part.size()};
    op.params[1].memref.parent = &outblock;
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS) << path;
    EXPECT_EQ(op.params[1].memref.size, part.size()) << path;
    std::vector<uint8_t> expect(data.size(), 0);
    std::copy(part.begin(), part.end(), expect.begin());
    EXPECT_EQ(bytes_of(outblock), expect) << path;
    for (TEEC_SharedMemory *shm : {&both, &in, &outblock}) TEEC_ReleaseSharedMemory(shm);
  }
}

// Partial references: only their range of the block goes in or comes back,
// whatever the rest of the block holds.
TEST_F(SharedMemory, PartialReferencesReachOnlyTheirRange) {
  for (const char *path : kPaths) {
    std::vector<uint8_t> data = random_bytes(512, 3);
    TEEC_SharedMemory shm = allocate(data.size(), TEEC_MEM_INPUT | TEEC_MEM_OUTPUT, data);

    // INPUT at offset 100: 50 bytes to the output after it.
    std::vector<uint8_t> out(50, 0);
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].memref = {&shm, 50, 100};
    op.params[1].tmpref = {out.data(), out.size()};
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS) << path;
    EXPECT_EQ(out, std::vector<uint8_t>(data.begin() + 100, data.begin() + 150)) << path;

    // INOUT at offset 200: inverted there, the rest as it was.
    op = TEEC_Operation{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].memref = {&shm, 64, 200};
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS) << path;
    std::vector<uint8_t> expect = data;
    for (size_t i = 200; i < 264; ++i) expect[i] = static_cast<uint8_t>(~expect[i]);
    EXPECT_EQ(bytes_of(shm), expect) << path;
    EXPECT_EQ(op.params[0].memref.size, 64u) << path;

    // OUTPUT of 64 bytes at offset 10 receives a 30-byte input: 30 bytes
    // there, size 30, the other 34 of the range and the rest untouched.
    std::vector<uint8_t> in = random_bytes(30, 4);
    op = TEEC_Operation{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_PARTIAL_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = {in.data(), in.size()};
    op.params[1].memref = {&shm, 64, 10};
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS) << path;
    EXPECT_EQ(op.params[1].memref.size, in.size()) << path;
    std::copy(in.begin(), in.end(), expect.begin() + 10);
    EXPECT_EQ(bytes_of(shm), expect) << path;
    TEEC_ReleaseSharedMemory(&shm);
  }
}

TEST_F(SharedMemory, RegisteredMemoryIsWrittenInPlace) {
  std::vector<uint8_t> mine = random_bytes(256, 5), before = mine;
  TEEC_SharedMemory shm{mine.data(), mine.size(), TEEC_MEM_INPUT | TEEC_MEM_OUTPUT, nullptr, 0};
  ASSERT_EQ(TEEC_RegisterSharedMemory(context(), &shm), TEEC_SUCCESS);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].memref = {&shm, 16, 240};
  ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
  for (size_t i = 240; i < 256; ++i) before[i] = static_cast<uint8_t>(~before[i]);
  EXPECT_EQ(mine, before);
  TEEC_ReleaseSharedMemory(&shm);
  EXPECT_EQ(mine.size(), 256u);  // released, the buffer stays the client's
}

// A TA's answer with a size: the size always comes back; the bytes only
// when they fit the reference, and then only in its range.
struct answered_case {
  uint32_t type;     // TEEC_MEMREF_WHOLE or a partial OUTPUT or INOUT
  size_t reference;  // the partial reference's size (a whole one: the block's)
  uint32_t answer;   // the size the TA answers with
};

class SharedMemoryAnswers : public SharedMemory, public ::testing::WithParamInterface<answered_case> {};

TEST_P(SharedMemoryAnswers, SizeAlwaysBytesOnlyWhenTheyFit) {
  const answered_case c = GetParam();
  constexpr size_t kOffset = 8;
  const bool whole = c.type == TEEC_MEMREF_WHOLE;
  const size_t block = whole ? c.reference : c.reference + 2 * kOffset;
  const size_t at = whole ? 0 : kOffset;
  const bool short_buffer = c.answer > c.reference;
  for (const char *path : kPaths) {
    std::vector<uint8_t> pattern = random_bytes(block, 6);
    TEEC_SharedMemory shm = allocate(block, TEEC_MEM_INPUT | TEEC_MEM_OUTPUT, pattern);
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, c.type, TEEC_NONE, TEEC_NONE);
    op.params[0].value.a = c.answer;
    op.params[1].memref = {&shm, whole ? 0 : c.reference, whole ? 0 : kOffset};
    EXPECT_EQ(s.invoke(ECHO_CMD_RESIZE, &op), short_buffer ? TEEC_ERROR_SHORT_BUFFER : TEEC_SUCCESS) << path;
    EXPECT_EQ(op.params[1].memref.size, c.answer) << path;
    std::vector<uint8_t> expect = pattern;
    if (!short_buffer) std::fill(expect.begin() + at, expect.begin() + at + c.answer, ECHO_RESIZE_FILL);
    EXPECT_EQ(bytes_of(shm), expect) << path << ": reference of " << c.reference << " answered with " << c.answer;
    TEEC_ReleaseSharedMemory(&shm);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedMemoryAnswers,
                         ::testing::Values(answered_case{TEEC_MEMREF_PARTIAL_OUTPUT, 20, 100},
                                           answered_case{TEEC_MEMREF_PARTIAL_OUTPUT, 20, 21},
                                           answered_case{TEEC_MEMREF_PARTIAL_OUTPUT, 20, 20},
                                           answered_case{TEEC_MEMREF_PARTIAL_OUTPUT, 20, 7},
                                           answered_case{TEEC_MEMREF_PARTIAL_INOUT, 64, 4096},
                                           answered_case{TEEC_MEMREF_PARTIAL_INOUT, 64, 3},
                                           answered_case{TEEC_MEMREF_WHOLE, 48, 49},
                                           answered_case{TEEC_MEMREF_WHOLE, 48, 5}));

// References that break the rules are refused before anything is sent:
// the TA never sees them.
TEST_F(SharedMemory, BrokenReferencesAreBadParametersFromTheApi) {
  TEEC_SharedMemory in = allocate(64, TEEC_MEM_INPUT);
  TEEC_SharedMemory out = allocate(64, TEEC_MEM_OUTPUT);
  TEEC_SharedMemory released = allocate(64, TEEC_MEM_INPUT | TEEC_MEM_OUTPUT);
  TEEC_ReleaseSharedMemory(&released);
  struct {
    const char *what;
    uint32_t type;
    TEEC_SharedMemory *parent;
    size_t size, offset;
  } cases[] = {
      {"partial input of an output block", TEEC_MEMREF_PARTIAL_INPUT, &out, 8, 0},
      {"partial output of an input block", TEEC_MEMREF_PARTIAL_OUTPUT, &in, 8, 0},
      {"partial inout of an input block", TEEC_MEMREF_PARTIAL_INOUT, &in, 8, 0},
      {"partial inout of an output block", TEEC_MEMREF_PARTIAL_INOUT, &out, 8, 0},
      {"range past the end", TEEC_MEMREF_PARTIAL_INPUT, &in, 8, 57},
      {"offset past the end", TEEC_MEMREF_PARTIAL_INPUT, &in, 0, 65},
      {"range that wraps", TEEC_MEMREF_PARTIAL_INPUT, &in, 16, SIZE_MAX - 7},
      {"size that wraps", TEEC_MEMREF_PARTIAL_INPUT, &in, SIZE_MAX, 1},
      {"no block", TEEC_MEMREF_PARTIAL_INPUT, nullptr, 8, 0},
      {"no block, whole", TEEC_MEMREF_WHOLE, nullptr, 0, 0},
      {"released block", TEEC_MEMREF_WHOLE, &released, 0, 0},
      {"released block, partial", TEEC_MEMREF_PARTIAL_INPUT, &released, 8, 0},
  };
  const uint32_t seen = s.count();
  for (const auto &c : cases) {
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(c.type, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].memref = {c.parent, c.size, c.offset};
    uint32_t origin = 0;
    EXPECT_EQ(s.invoke(ECHO_CMD_ECHO, &op, &origin), TEEC_ERROR_BAD_PARAMETERS) << c.what;
    EXPECT_EQ(origin, TEEC_ORIGIN_API) << c.what;
  }
  EXPECT_EQ(s.count(), seen + 1);  // only the count itself reached the TA
  // The whole block of each direction and a range ending at the block's
  // end are fine.
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_WHOLE, TEEC_MEMREF_PARTIAL_INPUT, TEEC_MEMREF_WHOLE, TEEC_NONE);
  op.params[0].memref.parent = &in;
  op.params[1].memref = {&in, 8, 56};
  op.params[2].memref.parent = &out;
  EXPECT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
  TEEC_ReleaseSharedMemory(&in);
  TEEC_ReleaseSharedMemory(&out);
}

// A block may be larger than one memref may carry: references into it are
// held to the bound one at a time.
TEST_F(SharedMemory, ABlockOverTheBoundIsUsedAPieceAtATime) {
  const size_t bound = 1u << 20;
  TEEC_SharedMemory big = allocate(2 * bound, TEEC_MEM_INPUT | TEEC_MEM_OUTPUT);
  memset(big.buffer, 0x11, big.size);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_WHOLE, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].memref.parent = &big;
  EXPECT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_ERROR_EXCESS_DATA);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].memref = {&big, bound, bound};
  ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
  const uint8_t *p = static_cast<const uint8_t *>(big.buffer);
  EXPECT_EQ(p[bound - 1], 0x11);
  EXPECT_EQ(p[bound], static_cast<uint8_t>(~0x11));
  EXPECT_EQ(p[2 * bound - 1], static_cast<uint8_t>(~0x11));
  TEEC_ReleaseSharedMemory(&big);
}

}  // namespace
