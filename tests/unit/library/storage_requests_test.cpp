// What fetch and update send and do with the storage TA's answers: update's
// one replacing request and the delete-then-store it falls back to with a
// storage TA that lacks it; answers that a sound TA rarely gives (a size
// above any object the library stores, a damaged object); and the login of
// storage sessions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_teec.h"
#include "vorlu_tee_client.h"

namespace {

constexpr uint32_t kStore = 1, kDelete = 2, kFetch = 3, kReadInfo = 4, kUpdate = 13;
constexpr TEEC_Result kCorruptObject = 0xF0100001u;
constexpr TEEC_Result kStorageNoSpace = 0xFFFF3041u;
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

// Against a storage TA without the update command: a damaged object has no
// content to keep, so update deletes it and stores the new content; when
// that store fails there is nothing to put back.
TEST_F(StorageRequests, UpdateReplacesADamagedObject) {
  struct Case {
    TEEC_Result store_result;
    VT_Result expected;
  } const cases[] = {{TEEC_SUCCESS, 0}, {TEEC_ERROR_EXCESS_DATA, TEEC_ERROR_EXCESS_DATA}};
  for (const Case &k : cases) {
    SetUp();
    fake_tee().on_invoke = [&k](uint32_t command, TEEC_Operation &, uint32_t &origin) -> TEEC_Result {
      origin = TEEC_ORIGIN_TRUSTED_APP;
      if (command == kUpdate) return TEEC_ERROR_NOT_SUPPORTED;
      if (command == kReadInfo) return kCorruptObject;
      return command == kStore ? k.store_result : TEEC_SUCCESS;
    };
    uint8_t content[5] = {'n', 'e', 'w', '!', 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlu_tee_sos_update(kId, VORLU_TEE_DATA{content, 5}), k.expected);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(commands(), (std::vector<uint32_t>{kUpdate, kReadInfo, kDelete, kStore}));
    ASSERT_EQ(fake_tee().invocations.size(), 4u);
    EXPECT_EQ(fake_tee().invocations[3].bytes[1], std::vector<uint8_t>(content, content + 5));
  }
}

// The secure_data_attr record update and store send: type 0, perm 7, the
// fingerprint, the identifier and its zero.
std::vector<uint8_t> attr_record() {
  uint8_t digest[32];
  EXPECT_EQ(check_app_sign(digest), 0u);
  std::vector<uint8_t> rec(8 + sizeof digest + sizeof kId, 0);
  rec[4] = 7;
  memcpy(rec.data() + 8, digest, sizeof digest);
  memcpy(rec.data() + 8 + sizeof digest, kId, sizeof kId);
  return rec;
}

TEST_F(StorageRequests, UpdateIsOneReplacingRequest) {
  uint8_t content[3] = {'a', 'b', 'c'};
  EXPECT_EQ(vorlu_tee_sos_update(kId, VORLU_TEE_DATA{content, 3}), 0u);
  ASSERT_EQ(commands(), std::vector<uint32_t>{kUpdate});
  const FakeInvocation &inv = fake_tee().invocations[0];
  EXPECT_EQ(inv.types, 0x2555u);
  EXPECT_EQ(inv.bytes[0], attr_record());
  EXPECT_EQ(inv.bytes[1], std::vector<uint8_t>(content, content + 3));
  EXPECT_EQ(inv.sizes[2], 0u);
}

// Only TEE_ERROR_NOT_SUPPORTED means the TA lacks the command: every other
// refusal is the update's answer, and nothing else is sent.
TEST_F(StorageRequests, UpdateRefusalsAreTheAnswerWithoutAFallback) {
  for (TEEC_Result refusal : {TEEC_ERROR_ITEM_NOT_FOUND, kCorruptObject, kStorageNoSpace, TEEC_ERROR_EXCESS_DATA,
                              TEEC_ERROR_ACCESS_DENIED, TEEC_ERROR_TARGET_DEAD}) {
    SetUp();
    fake_tee().on_invoke = [refusal](uint32_t, TEEC_Operation &, uint32_t &) { return refusal; };
    uint8_t content[1] = {'x'};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlu_tee_sos_update(kId, VORLU_TEE_DATA{content, 1}), refusal);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(commands(), std::vector<uint32_t>{kUpdate}) << std::hex << refusal;
  }
}

// A storage TA without the command: read info, fetch, delete, store of the
// new content.
TEST_F(StorageRequests, UpdateFallsBackToDeleteThenStore) {
  fake_tee().on_invoke = [](uint32_t command, TEEC_Operation &op, uint32_t &) -> TEEC_Result {
    if (command == kUpdate) return TEEC_ERROR_NOT_SUPPORTED;
    if (command == kReadInfo) {
      secure_data_info info{0, 7, 2};
      memcpy(op.params[1].tmpref.buffer, &info, sizeof info);
    }
    if (command == kFetch) memset(op.params[1].tmpref.buffer, 'o', op.params[1].tmpref.size);
    return TEEC_SUCCESS;
  };
  uint8_t content[4] = {'n', 'e', 'w', '2'};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_sos_update(kId, VORLU_TEE_DATA{content, 4}), 0u);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(commands(), (std::vector<uint32_t>{kUpdate, kReadInfo, kFetch, kDelete, kStore}));
  EXPECT_EQ(fake_tee().invocations[4].bytes[0], attr_record());
  EXPECT_EQ(fake_tee().invocations[4].bytes[1], std::vector<uint8_t>(content, content + 4));
}

// Storage sessions log in as the user, whose identity the TEE derives for
// the storage TA; crypto_engine's stay public.
TEST_F(StorageRequests, StorageSessionsLogInAsTheUser) {
  uint8_t content[1] = {'x'};
  ASSERT_EQ(vorlu_tee_sos_store(kId, VORLU_TEE_DATA{content, 1}), 0u);
  VORLU_TEE_DATA random{};
  ASSERT_EQ(vorlu_tee_algo_random(8, &random), 0u);
  free(random.dptr);
  ASSERT_EQ(fake_tee().openings.size(), 2u);
  const TEEC_UUID storage = {0xd695037c, 0xac3d, 0x4b47, {0xae, 0xeb, 0x20, 0xca, 0x76, 0x6a, 0x22, 0x27}};
  EXPECT_EQ(memcmp(&fake_tee().openings[0].uuid, &storage, sizeof storage), 0);
  EXPECT_EQ(fake_tee().openings[0].login, TEEC_LOGIN_USER);
  EXPECT_NE(fake_tee().openings[1].uuid.timeLow, storage.timeLow);
  EXPECT_EQ(fake_tee().openings[1].login, TEEC_LOGIN_PUBLIC);
}

// The list is read into a first buffer of 4096 bytes; a longer one is read
// again with the size the TA answers, and records added in between make it
// answer a larger size once more.
TEST_F(StorageRequests, ListAsksAgainWhileTheListGrows) {
  fake_tee().on_invoke = [](uint32_t command, TEEC_Operation &op, uint32_t &) -> TEEC_Result {
    EXPECT_EQ(command, 20u);
    EXPECT_EQ(op.paramTypes, 0x2065u);
    const size_t calls = fake_tee().invocations.size();
    const size_t needed = calls == 1 ? 5000 : 6000;  // the list grows after the first answer
    if (op.params[1].tmpref.size < needed) {
      op.params[1].tmpref.size = needed;
      return TEEC_ERROR_SHORT_BUFFER;
    }
    memset(op.params[1].tmpref.buffer, 'e', needed);
    op.params[1].tmpref.size = needed;
    return TEEC_SUCCESS;
  };
  VORLU_TEE_DATA list{nullptr, 0};
  testing::internal::CaptureStderr();
  ASSERT_EQ(vorlu_tee_storage_list(&list), 0u);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fake_tee().invocations.size(), 3u);
  EXPECT_EQ(fake_tee().invocations[0].sizes[1], 4096u);
  EXPECT_EQ(fake_tee().invocations[1].sizes[1], 5000u);
  EXPECT_EQ(fake_tee().invocations[2].sizes[1], 6000u);
  ASSERT_EQ(list.dsize, 6000u);
  EXPECT_EQ(std::vector<uint8_t>(list.dptr, list.dptr + list.dsize), std::vector<uint8_t>(6000, 'e'));
  free(list.dptr);
}

// A listing that fits the first buffer is one request, which succeeds: no
// failed invocation, and so no line on standard error.
TEST_F(StorageRequests, AShortListIsOneRequestWithoutALine) {
  fake_tee().on_invoke = [](uint32_t, TEEC_Operation &op, uint32_t &) -> TEEC_Result {
    if (op.params[1].tmpref.size < 7) {
      op.params[1].tmpref.size = 7;
      return TEEC_ERROR_SHORT_BUFFER;
    }
    memcpy(op.params[1].tmpref.buffer, "\x01\x05notes", 7);
    op.params[1].tmpref.size = 7;
    return TEEC_SUCCESS;
  };
  VORLU_TEE_DATA list{nullptr, 0};
  testing::internal::CaptureStderr();
  ASSERT_EQ(vorlu_tee_storage_list(&list), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fake_tee().invocations.size(), 1u);
  ASSERT_EQ(list.dsize, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(list.dptr), list.dsize), std::string("\x01\x05notes", 7));
  free(list.dptr);
}

// A TA that claims more than the buffer held, or a list that keeps
// growing, hands over nothing.
TEST_F(StorageRequests, ListRefusesAnswersThatDoNotFit) {
  struct Case {
    const char *what;
    bool grows;
    VT_Result expected;
  } const cases[] = {{"claims more than it wrote", false, TEEC_ERROR_BAD_FORMAT},
                     {"grows at every answer", true, TEEC_ERROR_SHORT_BUFFER}};
  for (const Case &k : cases) {
    SetUp();
    fake_tee().on_invoke = [&k](uint32_t, TEEC_Operation &op, uint32_t &) -> TEEC_Result {
      const size_t size = op.params[1].tmpref.size;
      op.params[1].tmpref.size = size + 5;
      return k.grows || size == 0 ? TEEC_ERROR_SHORT_BUFFER : TEEC_SUCCESS;
    };
    VORLU_TEE_DATA list{nullptr, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlu_tee_storage_list(&list), k.expected) << k.what;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(list.dptr, nullptr) << k.what;
    EXPECT_EQ(list.dsize, 0u) << k.what;
  }
}

}  // namespace
