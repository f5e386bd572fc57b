// Trusted storage as a TA sees it through teesimd: the test TA of
// objects_ta.h makes one GlobalPlatform storage call per command. Each
// function and its results, the panics the API prescribes, objects that
// outlive their instance, two TAs that never see each other's objects, and
// a TA process killed in the middle of writes.
#include <signal.h>
#include <string.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "object_versions.h"
#include "objects_ta.h"
#include "test_support.h"

namespace {

using teesim_test::count_matching;
using teesim_test::session;

const TEEC_UUID kTaA = OBJECTS_TA_A_UUID;
const TEEC_UUID kTaB = OBJECTS_TA_B_UUID;

// TEE Internal Core API values the tests send and expect.
constexpr uint32_t kRead = 0x1, kWrite = 0x2, kMeta = 0x4, kShareRead = 0x10, kShareWrite = 0x20;
constexpr uint32_t kOverwrite = 0x400;
constexpr uint32_t kStoragePrivate = 1;
constexpr TEEC_Result kNotFound = 0xFFFF0008, kConflict = 0xFFFF0003, kOverflow = 0xFFFF300F;
constexpr uint32_t kPersistentInitialized = 0x00030000, kTypeData = 0xA00000BF;

// A session to one of the test TAs, a method a command.
class objects {
 public:
  explicit objects(const TEEC_UUID &ta) : s_(ta) {}
  bool open() const { return s_.open(); }

  TEEC_Result create(const std::string &id, const std::string &data, uint32_t flags, uint32_t *slot = nullptr) {
    TEEC_Operation op = ops(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT);
    op.params[0].tmpref = in(id);
    op.params[1].tmpref = in(data);
    op.params[2].value = {flags, slot != nullptr ? 1u : 0u};
    const TEEC_Result r = s_.invoke(OBJECTS_CMD_CREATE, &op);
    if (slot != nullptr) *slot = op.params[3].value.a;
    return r;
  }
  TEEC_Result open(const std::string &id, uint32_t flags, uint32_t *slot, uint32_t storage = kStoragePrivate) {
    TEEC_Operation op = ops(TEEC_MEMREF_TEMP_INPUT, TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE);
    op.params[0].tmpref = in(id);
    op.params[1].value = {flags, storage};
    const TEEC_Result r = s_.invoke(OBJECTS_CMD_OPEN, &op);
    *slot = op.params[2].value.a;
    return r;
  }
  TEEC_Result read(uint32_t slot, size_t n, std::string *out) {
    out->assign(n, '\0');
    TEEC_Operation op = ops(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value.a = slot;
    op.params[1].tmpref = {&(*out)[0], n};
    const TEEC_Result r = s_.invoke(OBJECTS_CMD_READ, &op);
    out->resize(r == TEEC_SUCCESS ? op.params[1].tmpref.size : 0);
    return r;
  }
  TEEC_Result write(uint32_t slot, const std::string &data) { return slot_and_bytes(OBJECTS_CMD_WRITE, slot, data); }
  TEEC_Result rename(uint32_t slot, const std::string &id) { return slot_and_bytes(OBJECTS_CMD_RENAME, slot, id); }
  TEEC_Result truncate(uint32_t slot, uint32_t size) { return slot_only(OBJECTS_CMD_TRUNCATE, slot, size); }
  TEEC_Result remove(uint32_t slot) { return slot_only(OBJECTS_CMD_DELETE, slot); }
  TEEC_Result close(uint32_t slot) { return slot_only(OBJECTS_CMD_CLOSE, slot); }
  TEEC_Result misuse(uint32_t which) { return slot_only(OBJECTS_CMD_MISUSE, which); }
  // The process of the instance, 0 when the command fails.
  pid_t pid() {
    TEEC_Operation op = ops(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    return s_.invoke(OBJECTS_CMD_PID, &op) == TEEC_SUCCESS ? static_cast<pid_t>(op.params[0].value.a) : 0;
  }
  TEEC_Result seek(uint32_t slot, int64_t offset, uint32_t whence) {
    TEEC_Operation op = ops(TEEC_VALUE_INPUT, TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value = {slot, whence};
    const uint64_t bits = static_cast<uint64_t>(offset);
    op.params[1].value = {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
    return s_.invoke(OBJECTS_CMD_SEEK, &op);
  }
  // size, position, handle flags, object type
  TEEC_Result info(uint32_t slot, uint32_t out[4]) {
    TEEC_Operation op = ops(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_VALUE_OUTPUT, TEEC_NONE);
    op.params[0].value.a = slot;
    const TEEC_Result r = s_.invoke(OBJECTS_CMD_INFO, &op);
    out[0] = op.params[1].value.a;
    out[1] = op.params[1].value.b;
    out[2] = op.params[2].value.a;
    out[3] = op.params[2].value.b;
    return r;
  }
  // Every object the TA's enumerator gives, with its data size.
  TEEC_Result list(std::map<std::string, uint32_t> *out) {
    std::vector<uint8_t> buf(4096);
    TEEC_Operation op = ops(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = {buf.data(), buf.size()};
    const TEEC_Result r = s_.invoke(OBJECTS_CMD_LIST, &op);
    out->clear();
    for (size_t at = 0; r == TEEC_SUCCESS && at < op.params[0].tmpref.size;) {
      const size_t len = buf[at];
      uint32_t size = 0;
      memcpy(&size, &buf[at + 1 + len], 4);
      (*out)[std::string(reinterpret_cast<const char *>(&buf[at + 1]), len)] = size;
      at += 1 + len + 4;
    }
    return r;
  }
  // The whole data of id, or "error <hex>".
  std::string read_all(const std::string &id) {
    uint32_t slot = 0;
    TEEC_Result r = open(id, kRead | kShareRead | kShareWrite, &slot);
    std::string data;
    if (r == TEEC_SUCCESS) r = read(slot, 64 * 1024, &data);
    if (r == TEEC_SUCCESS) r = close(slot);
    char hex[20];
    snprintf(hex, sizeof hex, "error %08x", r);
    return r == TEEC_SUCCESS ? data : hex;
  }

 private:
  static TEEC_Operation ops(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(a, b, c, d);
    return op;
  }
  static TEEC_TempMemoryReference in(const std::string &s) { return {const_cast<char *>(s.data()), s.size()}; }
  TEEC_Result slot_and_bytes(uint32_t command, uint32_t slot, const std::string &bytes) {
    TEEC_Operation op = ops(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value.a = slot;
    op.params[1].tmpref = in(bytes);
    return s_.invoke(command, &op);
  }
  TEEC_Result slot_only(uint32_t command, uint32_t a, uint32_t b = 0) {
    TEEC_Operation op = ops(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].value = {a, b};
    return s_.invoke(command, &op);
  }

  session s_;
};

std::string error(TEEC_Result r) {
  char hex[20];
  snprintf(hex, sizeof hex, "error %08x", r);
  return hex;
}

TEST(TrustedStorageTa, EachFunctionWithItsResults) {
  objects ta(kTaA);
  ASSERT_TRUE(ta.open());
  uint32_t slot = 99;
  ASSERT_EQ(ta.create("first", "0123456789", kRead | kWrite | kMeta, &slot), TEEC_SUCCESS);
  EXPECT_EQ(ta.create("first", "again", 0), kConflict);
  uint32_t other = 0;
  EXPECT_EQ(ta.open("first", kRead, &other), kConflict) << "write-meta access is exclusive";
  EXPECT_EQ(ta.open("missing", kRead, &other), kNotFound);
  EXPECT_EQ(ta.open("first", kRead, &other, 0x80000000u), kNotFound) << "another storage";

  std::string got;
  ASSERT_EQ(ta.seek(slot, 4, 0 /* TEE_DATA_SEEK_SET */), TEEC_SUCCESS);
  ASSERT_EQ(ta.read(slot, 3, &got), TEEC_SUCCESS);
  EXPECT_EQ(got, "456");
  ASSERT_EQ(ta.write(slot, "ab"), TEEC_SUCCESS);
  ASSERT_EQ(ta.seek(slot, -1, 2 /* TEE_DATA_SEEK_END */), TEEC_SUCCESS);
  ASSERT_EQ(ta.read(slot, 10, &got), TEEC_SUCCESS);
  EXPECT_EQ(got, "9");
  EXPECT_EQ(ta.seek(slot, int64_t{1} << 32, 0), kOverflow);
  ASSERT_EQ(ta.truncate(slot, 12), TEEC_SUCCESS);
  uint32_t info[4];
  ASSERT_EQ(ta.info(slot, info), TEEC_SUCCESS);
  EXPECT_EQ(info[0], 12u);
  EXPECT_EQ(info[1], 10u);
  EXPECT_EQ(info[2], kPersistentInitialized | kRead | kWrite | kMeta);
  EXPECT_EQ(info[3], kTypeData);

  ASSERT_EQ(ta.create("second", "2", 0), TEEC_SUCCESS);
  EXPECT_EQ(ta.rename(slot, "second"), kConflict);
  ASSERT_EQ(ta.rename(slot, "renamed"), TEEC_SUCCESS);
  ASSERT_EQ(ta.close(slot), TEEC_SUCCESS);
  EXPECT_EQ(ta.read_all("renamed"), std::string("0123456ab9\0\0", 12));
  EXPECT_EQ(ta.read_all("first"), error(kNotFound));

  std::map<std::string, uint32_t> listed;
  ASSERT_EQ(ta.list(&listed), TEEC_SUCCESS);
  EXPECT_EQ(listed, (std::map<std::string, uint32_t>{{"renamed", 12}, {"second", 1}}));

  ASSERT_EQ(ta.create("second", "two", kOverwrite), TEEC_SUCCESS);
  EXPECT_EQ(ta.read_all("second"), "two");
  ASSERT_EQ(ta.open("second", kMeta, &slot), TEEC_SUCCESS);
  ASSERT_EQ(ta.remove(slot), TEEC_SUCCESS);
  ASSERT_EQ(ta.open("renamed", kMeta, &slot), TEEC_SUCCESS);
  ASSERT_EQ(ta.remove(slot), TEEC_SUCCESS);
  EXPECT_EQ(ta.list(&listed), kNotFound) << "no objects left to enumerate";
}

TEST(TrustedStorageTa, ObjectsOutliveTheirInstance) {
  {
    objects ta(kTaA);
    ASSERT_TRUE(ta.open());
    ASSERT_EQ(ta.create("lasting", "kept across instances", kOverwrite), TEEC_SUCCESS);
  }  // the last session closes: the instance ends
  objects ta(kTaA);
  ASSERT_TRUE(ta.open());
  EXPECT_EQ(ta.read_all("lasting"), "kept across instances");
}

TEST(TrustedStorageTa, TwoTasNeverSeeEachOthersObjects) {
  objects a(kTaA), b(kTaB);
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(b.open());
  ASSERT_EQ(a.create("shared-name", "A's", kOverwrite), TEEC_SUCCESS);
  ASSERT_EQ(a.create("only-in-A", "a", kOverwrite), TEEC_SUCCESS);
  EXPECT_EQ(b.read_all("shared-name"), error(kNotFound));
  EXPECT_EQ(b.read_all("only-in-A"), error(kNotFound));
  ASSERT_EQ(b.create("shared-name", "B's", 0), TEEC_SUCCESS) << "the name is free in B";
  EXPECT_EQ(a.read_all("shared-name"), "A's");
  EXPECT_EQ(b.read_all("shared-name"), "B's");
  std::map<std::string, uint32_t> listed;
  ASSERT_EQ(b.list(&listed), TEEC_SUCCESS);
  EXPECT_EQ(listed, (std::map<std::string, uint32_t>{{"shared-name", 3}}));
}

struct misuse_case {
  uint32_t which;
  const char *reason;  // the end of the trace line before the panic
};

class TrustedStorageTaPanics : public testing::TestWithParam<misuse_case> {};

TEST_P(TrustedStorageTaPanics, TheTaDiesSayingWhyAndItsObjectsStay) {
  const misuse_case &c = GetParam();
  {
    objects ta(kTaA);
    ASSERT_TRUE(ta.open());
    ASSERT_EQ(ta.create("bystander", "survives", kOverwrite), TEEC_SUCCESS);
  }
  const std::string line = std::string(R"(E/TA: trusted_storage_panic:\d+ )") + c.reason;
  const size_t before = count_matching(line);
  objects ta(kTaA);
  ASSERT_TRUE(ta.open());
  EXPECT_EQ(ta.misuse(c.which), TEEC_ERROR_TARGET_DEAD);
  EXPECT_EQ(count_matching(line), before + 1);
  objects next(kTaA);
  ASSERT_TRUE(next.open());
  EXPECT_EQ(next.read_all("bystander"), "survives");
}

INSTANTIATE_TEST_SUITE_P(
    GpApi, TrustedStorageTaPanics,
    testing::Values(misuse_case{OBJECTS_MISUSE_READ_WITHOUT_ACCESS,
                                "TEE_ReadObjectData: the handle was not opened with TEE_DATA_FLAG_ACCESS_READ"},
                    misuse_case{OBJECTS_MISUSE_WRITE_WITHOUT_ACCESS,
                                "TEE_WriteObjectData: the handle was not opened with TEE_DATA_FLAG_ACCESS_WRITE"},
                    misuse_case{OBJECTS_MISUSE_DELETE_WITHOUT_META,
                                "TEE_CloseAndDeletePersistentObject1: the handle was not opened with "
                                "TEE_DATA_FLAG_ACCESS_WRITE_META"},
                    misuse_case{OBJECTS_MISUSE_ID_TOO_LONG,
                                "TEE_OpenPersistentObject: object identifier longer than 64 bytes"},
                    misuse_case{OBJECTS_MISUSE_CLOSED_HANDLE, "TEE_CloseObject: not an open object handle"}));

// A client writes versions of one object, one command each, while the TA
// process is killed after a number of them that differs from round to
// round; a new instance then finds one whole version, the last the client
// was told was written or the one in flight.
TEST(TrustedStorageTa, AKilledTaProcessLeavesTheOldOrTheNewData) {
  constexpr size_t kSize = 16 * 1024;
  auto version = [](uint32_t v) { return object_version(v, kSize); };
  uint32_t done = 0;
  {
    objects ta(kTaA);
    ASSERT_TRUE(ta.open());
    ASSERT_EQ(ta.create("contested", version(0), kOverwrite), TEEC_SUCCESS);
  }
  for (int round = 0; round < 6; ++round) {
    objects watcher(kTaA);  // a session of the instance the writer uses
    ASSERT_TRUE(watcher.open());
    const pid_t instance = watcher.pid();
    ASSERT_GT(instance, 0);
    std::atomic<uint32_t> acknowledged{done};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
      objects ta(kTaA);
      if (!ta.open()) return;
      for (uint32_t v = acknowledged + 1;; ++v) {
        TEEC_Result r;
        if (v % 2) {
          r = ta.create("contested", version(v), kOverwrite);
        } else {
          uint32_t slot = 0;
          r = ta.open("contested", kWrite, &slot);
          if (r == TEEC_SUCCESS) r = ta.write(slot, version(v));
          if (r == TEEC_SUCCESS) r = ta.close(slot);
        }
        if (r == TEEC_ERROR_TARGET_DEAD) return;
        if (r != TEEC_SUCCESS) {
          failed = true;
          return;
        }
        acknowledged = v;
      }
    });
    const uint32_t target = done + 1 + round % 3;
    const bool reached = teesim_test::wait_until([&] { return acknowledged >= target || failed; });
    kill(instance, SIGKILL);
    writer.join();
    ASSERT_TRUE(reached && !failed) << "round " << round;
    objects ta(kTaA);
    ASSERT_TRUE(ta.open());
    const std::string now = ta.read_all("contested");
    ASSERT_EQ(now.size(), kSize) << now.substr(0, 20);
    const uint32_t v = object_version_of(now);
    EXPECT_TRUE(v == acknowledged || v == acknowledged + 1)
        << "round " << round << ": " << v << " after " << acknowledged;
    EXPECT_EQ(now, version(v));
    done = v;
  }
}

}  // namespace
