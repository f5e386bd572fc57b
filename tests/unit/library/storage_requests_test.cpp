// What fetch and update do with answers of the storage TA that a sound one
// rarely gives: a size above any object the library stores, and a damaged
// object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/fake_teec.h"
#include "vorlu_tee_client.h"

namespace {

constexpr uint32_t kStore = 1, kDelete = 2, kFetch = 3, kReadInfo = 4;
constexpr TEEC_Result kCorruptObject = 0xF0100001u;
const unsigned char kId[] = "config";

class StorageRequests : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(check_app_sign(nullptr), 0u);
    reset_fake_tee();
  }
  std::vector<uint32_t> commands() const {
    std::vector<uint32_t> ids;
    for (const FakeInvocation &inv : fake_tee().invocations) ids.push_back(inv.command);
    return ids;
  }
};

// Read info answers with the size the test chooses; fetch fills the buffer.
void answer_with_size(uint32_t size) {
  fake_tee().on_invoke = [size](uint32_t command, TEEC_Operation &op, uint32_t &) -> TEEC_Result {
    if (command == kReadInfo) {
      secure_data_info info{0, 7, size};
      memcpy(op.params[1].tmpref.buffer, &info, sizeof info);
    }
    if (command == kFetch) memset(op.params[1].tmpref.buffer, 0x61, op.params[1].tmpref.size);
    return TEEC_SUCCESS;
  };
}

TEST_F(StorageRequests, FetchRefusesASizeAboveTheLargestObjectBeforeAllocating) {
  for (uint32_t size : {4097u, 1u << 20, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SetUp();
    answer_with_size(size);
    uint8_t sentinel = 1;
    VORLU_TEE_DATA out{&sentinel, 1};
    EXPECT_EQ(vorlu_tee_sos_fetch(kId, &out), TEEC_ERROR_BAD_FORMAT) << size;
    EXPECT_EQ(commands(), std::vector<uint32_t>{kReadInfo}) << "no fetch is sent for size " << size;
    EXPECT_EQ(out.dptr, &sentinel);
    EXPECT_EQ(out.dsize, 1u);
  }
}

TEST_F(StorageRequests, FetchTakesTheLargestObject) {
  answer_with_size(4096);
  VORLU_TEE_DATA out{};
  ASSERT_EQ(vorlu_tee_sos_fetch(kId, &out), 0u);
  EXPECT_EQ(out.dsize, 4096u);
  EXPECT_EQ(std::vector<uint8_t>(out.dptr, out.dptr + out.dsize), std::vector<uint8_t>(4096, 0x61));
  free(out.dptr);
  EXPECT_EQ(commands(), (std::vector<uint32_t>{kReadInfo, kFetch}));
}

// A damaged object has no content to keep: update deletes it and stores the
// new content; when that store fails there is nothing to put back.
TEST_F(StorageRequests, UpdateReplacesADamagedObject) {
  struct Case {
    TEEC_Result store_result;
    VT_Result expected;
  } const cases[] = {{TEEC_SUCCESS, 0}, {TEEC_ERROR_EXCESS_DATA, TEEC_ERROR_EXCESS_DATA}};
  for (const Case &k : cases) {
    SetUp();
    fake_tee().on_invoke = [&k](uint32_t command, TEEC_Operation &, uint32_t &origin) -> TEEC_Result {
      origin = TEEC_ORIGIN_TRUSTED_APP;
      if (command == kReadInfo) return kCorruptObject;
      return command == kStore ? k.store_result : TEEC_SUCCESS;
    };
    uint8_t content[5] = {'n', 'e', 'w', '!', 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlu_tee_sos_update(kId, VORLU_TEE_DATA{content, 5}), k.expected);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(commands(), (std::vector<uint32_t>{kReadInfo, kDelete, kStore}));
    ASSERT_EQ(fake_tee().invocations.size(), 3u);
    EXPECT_EQ(fake_tee().invocations[2].bytes[1], std::vector<uint8_t>(content, content + 5));
  }
}

}  // namespace
