// GlobalPlatform trusted storage of teesim's TA runtime, in-process: the
// persistent object functions, data streams and enumerators with their
// results and panics, objects sealed at rest and private to their TA's
// UUID, tampering, a process killed in the middle of writes, and a full
// file system.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "object_versions.h"
#include "tee_ta_api.h"
#include <teesim_ta_core.h>

namespace {

const TEE_UUID kTaA = {0x5e7d0004, 0x3c1a, 0x4b6e, {0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, 0x01}};
const TEE_UUID kTaB = {0x5e7d0004, 0x3c1a, 0x4b6e, {0x9f, 0x00, 0x7e, 0x57, 0xa0, 0x00, 0x00, 0x02}};
const char kTaAName[] = "5e7d0004-3c1a-4b6e-9f00-7e57a0000001";
const char kTaBName[] = "5e7d0004-3c1a-4b6e-9f00-7e57a0000002";

constexpr uint32_t kRead = TEE_DATA_FLAG_ACCESS_READ;
constexpr uint32_t kWrite = TEE_DATA_FLAG_ACCESS_WRITE;
constexpr uint32_t kMeta = TEE_DATA_FLAG_ACCESS_WRITE_META;
constexpr uint32_t kShareRead = TEE_DATA_FLAG_SHARE_READ;
constexpr uint32_t kShareWrite = TEE_DATA_FLAG_SHARE_WRITE;
constexpr uint32_t kAll = kRead | kWrite | kMeta;

std::string hex(TEE_Result r) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08x", r);
  return buf;
}

void remove_tree(const std::string &path) {
  DIR *d = opendir(path.c_str());
  if (d != nullptr) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") remove_tree(path + "/" + name);
    }
    closedir(d);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TrustedStorage : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/teesim-trusted-storage-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    use_storage(root_ + "/storage");
    use_ta(kTaA);
  }
  void TearDown() override {
    teesim_storage_close();
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    teesim_set_ta_uuid(nullptr);
    teesim_set_storage_dir(nullptr);
    remove_tree(root_);
  }

  void use_ta(const TEE_UUID &uuid) {
    teesim_storage_close();
    teesim_set_ta_uuid(&uuid);
  }
  void use_storage(const std::string &dir) {
    teesim_storage_close();
    storage_ = dir;
    teesim_set_storage_dir(dir.c_str());
  }
  std::string db_path(const char *ta) const { return storage_ + "/trusted-storage/" + ta + ".db"; }

  static TEE_Result create(const std::string &id, const std::string &data, uint32_t flags = 0,
                           TEE_ObjectHandle *h = nullptr) {
    return TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, id.data(), id.size(), flags, TEE_HANDLE_NULL, data.data(),
                                      data.size(), h);
  }
  static TEE_Result open(const std::string &id, uint32_t flags, TEE_ObjectHandle *h) {
    return TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, id.data(), id.size(), flags, h);
  }
  // The whole data of id, or "error 0x..." when it cannot be opened or read.
  static std::string read_all(const std::string &id) {
    TEE_ObjectHandle h = TEE_HANDLE_NULL;
    TEE_Result r = open(id, kRead | kShareRead | kShareWrite, &h);
    if (r != TEE_SUCCESS) return "error " + hex(r);
    std::string out;
    char buf[4096];
    size_t n = 0;
    do {
      r = TEE_ReadObjectData(h, buf, sizeof buf, &n);
      out.append(buf, n);
    } while (r == TEE_SUCCESS && n == sizeof buf);
    TEE_CloseObject(h);
    return r == TEE_SUCCESS ? out : "error " + hex(r);
  }
  // Runs sql with the blob blob bound to ?1 on the database file of ta, as
  // someone with the files but not the key would.
  void edit_database(const char *ta, const std::string &sql, const std::string &blob = "") {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path(ta).c_str(), &db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_bind_blob(s, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  // The sealed column of id's row in ta's database.
  std::string sealed_of(const char *ta, const std::string &id) {
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(db_path(ta).c_str(), &db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT nonce || sealed FROM objects WHERE id = ?1", -1, &s, nullptr);
    sqlite3_bind_blob(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    std::string out;
    if (sqlite3_step(s) == SQLITE_ROW)
      out.assign(static_cast<const char *>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
  }

  std::string root_;
  std::string storage_;
  std::string mounted_;  // a file system the test mounted
};

TEST_F(TrustedStorage, CreatedDataReadsBackWithItsInformation) {
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(create("alpha", "hello, world", kRead | kWrite, &h), TEE_SUCCESS);
  ASSERT_NE(h, nullptr);
  TEE_ObjectInfo info;
  ASSERT_EQ(TEE_GetObjectInfo1(h, &info), TEE_SUCCESS);
  EXPECT_EQ(info.objectType, TEE_TYPE_DATA);
  EXPECT_EQ(info.dataSize, 12u);
  EXPECT_EQ(info.dataPosition, 0u);
  EXPECT_EQ(info.handleFlags, TEE_HANDLE_FLAG_PERSISTENT | TEE_HANDLE_FLAG_INITIALIZED | kRead | kWrite);
  char buf[5];
  size_t n = 0;
  ASSERT_EQ(TEE_ReadObjectData(h, buf, sizeof buf, &n), TEE_SUCCESS);
  EXPECT_EQ(std::string(buf, n), "hello");
  ASSERT_EQ(TEE_GetObjectInfo1(h, &info), TEE_SUCCESS);
  EXPECT_EQ(info.dataPosition, 5u);
  TEE_CloseObject(h);
  // Without a handle asked for, the object is made all the same; an empty
  // identifier and empty data are objects too.
  EXPECT_EQ(create("beta", "x"), TEE_SUCCESS);
  EXPECT_EQ(read_all("beta"), "x");
  EXPECT_EQ(create("", ""), TEE_SUCCESS);
  EXPECT_EQ(read_all(""), "");
  EXPECT_EQ(read_all("alpha"), "hello, world");
}

TEST_F(TrustedStorage, ObjectsOutliveTheStoreBeingClosed) {
  ASSERT_EQ(create("kept", "persistent"), TEE_SUCCESS);
  teesim_storage_close();
  EXPECT_EQ(read_all("kept"), "persistent");
}

TEST_F(TrustedStorage, CreateOverAnObjectNeedsOverwrite) {
  ASSERT_EQ(create("obj", "first"), TEE_SUCCESS);
  TEE_ObjectHandle h = reinterpret_cast<TEE_ObjectHandle>(1);
  EXPECT_EQ(create("obj", "second", kRead, &h), TEE_ERROR_ACCESS_CONFLICT);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(read_all("obj"), "first");
  EXPECT_EQ(create("obj", "second", TEE_DATA_FLAG_OVERWRITE), TEE_SUCCESS);
  EXPECT_EQ(read_all("obj"), "second");
  EXPECT_EQ(create("fresh", "made by overwrite", TEE_DATA_FLAG_OVERWRITE), TEE_SUCCESS);
  EXPECT_EQ(read_all("fresh"), "made by overwrite");
}

TEST_F(TrustedStorage, AnOpenObjectIsNeitherCreatedAgainNorReplaced) {
  ASSERT_EQ(create("held", "old"), TEE_SUCCESS);
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(open("held", kShareRead | kShareWrite, &h), TEE_SUCCESS);
  EXPECT_EQ(create("held", "new", TEE_DATA_FLAG_OVERWRITE), TEE_ERROR_ACCESS_CONFLICT);
  TEE_CloseObject(h);
  EXPECT_EQ(read_all("held"), "old");
  EXPECT_EQ(create("held", "new", TEE_DATA_FLAG_OVERWRITE), TEE_SUCCESS);
  EXPECT_EQ(read_all("held"), "new");
}

TEST_F(TrustedStorage, MissingObjectsAndOtherStoragesAreNotFound) {
  TEE_ObjectHandle h = reinterpret_cast<TEE_ObjectHandle>(1);
  EXPECT_EQ(open("nothing", kRead, &h), TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(create("here", "data"), TEE_SUCCESS);
  const uint32_t other_storages[] = {0, 0x80000000u /* TEE_STORAGE_PERSO */, 0x12345678u};
  for (uint32_t storage : other_storages) {
    EXPECT_EQ(TEE_OpenPersistentObject(storage, "here", 4, kRead, &h), TEE_ERROR_ITEM_NOT_FOUND) << storage;
    EXPECT_EQ(TEE_CreatePersistentObject(storage, "there", 5, 0, TEE_HANDLE_NULL, "x", 1, nullptr),
              TEE_ERROR_ITEM_NOT_FOUND)
        << storage;
  }
  EXPECT_EQ(read_all("there"), "error " + hex(TEE_ERROR_ITEM_NOT_FOUND));
}

// The sharing rules: a second handle on one object, with the flags of the
// first still open.
struct sharing_case {
  uint32_t first;
  uint32_t second;
  TEE_Result expected;
};

class Sharing : public TrustedStorage, public testing::WithParamInterface<sharing_case> {};

TEST_P(Sharing, SecondHandleFollowsTheDataFlags) {
  const sharing_case &c = GetParam();
  ASSERT_EQ(create("shared", "data"), TEE_SUCCESS);
  TEE_ObjectHandle first = TEE_HANDLE_NULL;
  TEE_ObjectHandle second = TEE_HANDLE_NULL;
  ASSERT_EQ(open("shared", c.first, &first), TEE_SUCCESS);
  EXPECT_EQ(open("shared", c.second, &second), c.expected);
  EXPECT_EQ(second != TEE_HANDLE_NULL, c.expected == TEE_SUCCESS);
  TEE_CloseObject(second);
  TEE_CloseObject(first);
  // Once the first is closed, the second's flags are always granted.
  ASSERT_EQ(open("shared", c.second, &second), TEE_SUCCESS);
  TEE_CloseObject(second);
}

INSTANTIATE_TEST_SUITE_P(
    DataFlags, Sharing,
    testing::Values(sharing_case{kRead, kRead, TEE_ERROR_ACCESS_CONFLICT},
                    sharing_case{kRead | kShareRead, kRead | kShareRead, TEE_SUCCESS},
                    sharing_case{kRead | kShareRead, kRead, TEE_ERROR_ACCESS_CONFLICT},
                    sharing_case{kRead, kRead | kShareRead, TEE_ERROR_ACCESS_CONFLICT},
                    sharing_case{kWrite | kShareWrite, kWrite | kShareWrite, TEE_SUCCESS},
                    sharing_case{kWrite | kShareWrite, kWrite, TEE_ERROR_ACCESS_CONFLICT},
                    sharing_case{kRead | kShareRead, kWrite | kShareRead, TEE_ERROR_ACCESS_CONFLICT},
                    sharing_case{kRead | kShareRead | kShareWrite, kWrite | kShareRead | kShareWrite, TEE_SUCCESS},
                    sharing_case{kMeta, 0, TEE_ERROR_ACCESS_CONFLICT},
                    sharing_case{kShareRead | kShareWrite, kMeta | kShareRead | kShareWrite, TEE_ERROR_ACCESS_CONFLICT},
                    sharing_case{0, kRead, TEE_ERROR_ACCESS_CONFLICT}, sharing_case{0, 0, TEE_SUCCESS},
                    sharing_case{kShareRead, kRead | kShareRead, TEE_SUCCESS}));

TEST_F(TrustedStorage, WritesSeeksAndTruncationsMoveThroughTheData) {
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(create("stream", "abcdef", kRead | kWrite | kShareRead | kShareWrite, &h), TEE_SUCCESS);
  ASSERT_EQ(TEE_SeekObjectData(h, 2, TEE_DATA_SEEK_SET), TEE_SUCCESS);
  ASSERT_EQ(TEE_WriteObjectData(h, "XY", 2), TEE_SUCCESS);
  EXPECT_EQ(read_all("stream"), "abXYef");
  // Past the end: the gap reads as zeros.
  ASSERT_EQ(TEE_SeekObjectData(h, 3, TEE_DATA_SEEK_END), TEE_SUCCESS);
  ASSERT_EQ(TEE_WriteObjectData(h, "Z", 1), TEE_SUCCESS);
  EXPECT_EQ(read_all("stream"), std::string("abXYef\0\0\0Z", 10));
  // Before the start: position 0.
  ASSERT_EQ(TEE_SeekObjectData(h, -100, TEE_DATA_SEEK_CUR), TEE_SUCCESS);
  char buf[4];
  size_t n = 0;
  ASSERT_EQ(TEE_ReadObjectData(h, buf, 2, &n), TEE_SUCCESS);
  EXPECT_EQ(std::string(buf, n), "ab");
  // Truncation leaves the position alone; a read beyond the end reads none.
  ASSERT_EQ(TEE_TruncateObjectData(h, 1), TEE_SUCCESS);
  EXPECT_EQ(read_all("stream"), "a");
  ASSERT_EQ(TEE_ReadObjectData(h, buf, sizeof buf, &n), TEE_SUCCESS);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(TEE_ReadObjectData(h, nullptr, 0, &n), TEE_SUCCESS);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(TEE_TruncateObjectData(h, 4), TEE_SUCCESS);
  EXPECT_EQ(read_all("stream"), std::string("a\0\0\0", 4));
  TEE_ObjectInfo info;
  ASSERT_EQ(TEE_GetObjectInfo1(h, &info), TEE_SUCCESS);
  EXPECT_EQ(info.dataSize, 4u);
  EXPECT_EQ(info.dataPosition, 2u);
  TEE_CloseObject(h);
}

TEST_F(TrustedStorage, PositionsBeyondTheLargestAreOverflows) {
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(create("far", "data", kRead | kWrite, &h), TEE_SUCCESS);
  EXPECT_EQ(TEE_SeekObjectData(h, static_cast<intmax_t>(TEE_DATA_MAX_POSITION) + 1, TEE_DATA_SEEK_SET),
            TEE_ERROR_OVERFLOW);
  EXPECT_EQ(TEE_SeekObjectData(h, INTMAX_MAX, TEE_DATA_SEEK_END), TEE_ERROR_OVERFLOW);
  ASSERT_EQ(TEE_SeekObjectData(h, TEE_DATA_MAX_POSITION, TEE_DATA_SEEK_SET), TEE_SUCCESS);
  EXPECT_EQ(TEE_WriteObjectData(h, "x", 1), TEE_ERROR_OVERFLOW);
  // A position the store cannot hold data up to: no space, nothing written.
  ASSERT_EQ(TEE_SeekObjectData(h, TEE_DATA_MAX_POSITION - 1, TEE_DATA_SEEK_SET), TEE_SUCCESS);
  EXPECT_EQ(TEE_WriteObjectData(h, "x", 1), TEE_ERROR_STORAGE_NO_SPACE);
  EXPECT_EQ(TEE_TruncateObjectData(h, TEE_DATA_MAX_POSITION), TEE_ERROR_STORAGE_NO_SPACE);
  TEE_CloseObject(h);
  EXPECT_EQ(read_all("far"), "data");
}

TEST_F(TrustedStorage, RenameMovesTheDataUnlessTheNewNameIsTaken) {
  ASSERT_EQ(create("taken", "other"), TEE_SUCCESS);
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(create("old-name", "content", kRead | kMeta, &h), TEE_SUCCESS);
  EXPECT_EQ(TEE_RenamePersistentObject(h, "taken", 5), TEE_ERROR_ACCESS_CONFLICT);
  EXPECT_EQ(read_all("taken"), "other");
  ASSERT_EQ(TEE_RenamePersistentObject(h, "new-name", 8), TEE_SUCCESS);
  char buf[16];
  size_t n = 0;
  ASSERT_EQ(TEE_ReadObjectData(h, buf, sizeof buf, &n), TEE_SUCCESS);
  EXPECT_EQ(std::string(buf, n), "content");
  TEE_CloseObject(h);
  EXPECT_EQ(read_all("old-name"), "error " + hex(TEE_ERROR_ITEM_NOT_FOUND));
  EXPECT_EQ(read_all("new-name"), "content");
}

TEST_F(TrustedStorage, CloseAndDeleteRemovesTheObject) {
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(create("doomed", "bye", kMeta, &h), TEE_SUCCESS);
  ASSERT_EQ(TEE_CloseAndDeletePersistentObject1(h), TEE_SUCCESS);
  EXPECT_EQ(read_all("doomed"), "error " + hex(TEE_ERROR_ITEM_NOT_FOUND));
  EXPECT_EQ(TEE_CloseAndDeletePersistentObject1(TEE_HANDLE_NULL), TEE_SUCCESS);
  EXPECT_EQ(create("doomed", "again"), TEE_SUCCESS);
  EXPECT_EQ(read_all("doomed"), "again");
}

TEST_F(TrustedStorage, EnumeratorListsEachObjectOnce) {
  TEE_ObjectEnumHandle e = TEE_HANDLE_NULL;
  ASSERT_EQ(TEE_AllocatePersistentObjectEnumerator(&e), TEE_SUCCESS);
  char id[TEE_OBJECT_ID_MAX_LEN];
  size_t id_len = 0;
  TEE_ObjectInfo info;
  EXPECT_EQ(TEE_GetNextPersistentObject(e, &info, id, &id_len), TEE_ERROR_ITEM_NOT_FOUND) << "not started";
  EXPECT_EQ(TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE), TEE_ERROR_ITEM_NOT_FOUND) << "no objects";
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"one", "1"}, {std::string("t\0o", 3), "22"}, {std::string(TEE_OBJECT_ID_MAX_LEN, 'z'), "333"}};
  for (const auto &o : objects) ASSERT_EQ(create(o.first, o.second), TEE_SUCCESS);
  EXPECT_EQ(TEE_StartPersistentObjectEnumerator(e, 7), TEE_ERROR_ITEM_NOT_FOUND);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE), TEE_SUCCESS);
    std::vector<std::pair<std::string, std::string>> seen;
    while (TEE_GetNextPersistentObject(e, &info, id, &id_len) == TEE_SUCCESS) {
      EXPECT_EQ(info.objectType, TEE_TYPE_DATA);
      EXPECT_EQ(info.handleFlags, TEE_HANDLE_FLAG_PERSISTENT | TEE_HANDLE_FLAG_INITIALIZED);
      const std::string name(id, id_len);
      seen.push_back({name, read_all(name)});
      EXPECT_EQ(info.dataSize, seen.back().second.size());
      ASSERT_LE(seen.size(), objects.size());
    }
    std::sort(seen.begin(), seen.end());
    auto expected = objects;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    TEE_ResetPersistentObjectEnumerator(e);
    EXPECT_EQ(TEE_GetNextPersistentObject(e, nullptr, id, &id_len), TEE_ERROR_ITEM_NOT_FOUND) << "reset";
  }
  TEE_FreePersistentObjectEnumerator(e);
  TEE_FreePersistentObjectEnumerator(TEE_HANDLE_NULL);
}

TEST_F(TrustedStorage, EachTaSeesOnlyItsOwnObjects) {
  ASSERT_EQ(create("same-name", "of A"), TEE_SUCCESS);
  ASSERT_EQ(create("only-A", "a"), TEE_SUCCESS);
  use_ta(kTaB);
  EXPECT_EQ(read_all("only-A"), "error " + hex(TEE_ERROR_ITEM_NOT_FOUND));
  EXPECT_EQ(read_all("same-name"), "error " + hex(TEE_ERROR_ITEM_NOT_FOUND));
  ASSERT_EQ(create("same-name", "of B"), TEE_SUCCESS);
  TEE_ObjectEnumHandle e = TEE_HANDLE_NULL;
  ASSERT_EQ(TEE_AllocatePersistentObjectEnumerator(&e), TEE_SUCCESS);
  ASSERT_EQ(TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE), TEE_SUCCESS);
  char id[TEE_OBJECT_ID_MAX_LEN];
  size_t id_len = 0;
  ASSERT_EQ(TEE_GetNextPersistentObject(e, nullptr, id, &id_len), TEE_SUCCESS);
  EXPECT_EQ(std::string(id, id_len), "same-name");
  EXPECT_EQ(TEE_GetNextPersistentObject(e, nullptr, id, &id_len), TEE_ERROR_ITEM_NOT_FOUND);
  TEE_FreePersistentObjectEnumerator(e);
  use_ta(kTaA);
  EXPECT_EQ(read_all("same-name"), "of A");
}

TEST_F(TrustedStorage, FilesArePrivateAndHoldNoPlainData) {
  const std::string secret = "a plain marker that must not reach the disk";
  ASSERT_EQ(create("secret", secret), TEE_SUCCESS);
  ASSERT_EQ(create(secret.substr(0, 20) + "-id", secret), TEE_SUCCESS);
  teesim_storage_close();  // the WAL written back into the database
  struct stat st;
  ASSERT_EQ(stat((storage_ + "/trusted-storage").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  for (const std::string &name : {std::string("device.key"), std::string(kTaAName) + ".db"}) {
    ASSERT_EQ(stat((storage_ + "/trusted-storage/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  DIR *d = opendir((storage_ + "/trusted-storage").c_str());
  ASSERT_NE(d, nullptr);
  while (dirent *e = readdir(d)) {
    const std::string bytes = file_bytes(storage_ + "/trusted-storage/" + e->d_name);
    EXPECT_EQ(bytes.find(secret), std::string::npos) << e->d_name;
  }
  closedir(d);
}

TEST_F(TrustedStorage, TamperingIsACorruptObjectForTheObjectTouchedOnly) {
  ASSERT_EQ(create("victim", "genuine content"), TEE_SUCCESS);
  ASSERT_EQ(create("bystander", "untouched"), TEE_SUCCESS);
  ASSERT_EQ(create("donor", "other content"), TEE_SUCCESS);
  const std::string corrupt = "error " + hex(TEE_ERROR_CORRUPT_OBJECT);
  std::string sealed = sealed_of(kTaAName, "victim");
  ASSERT_GT(sealed.size(), 12u + 16u);
  // A flipped byte of the data, then of the tag.
  for (size_t at : {size_t{12}, sealed.size() - 1}) {
    std::string bad = sealed.substr(12);
    bad[at - 12] ^= 0x01;
    edit_database(kTaAName, "UPDATE objects SET sealed = ?1 WHERE id = CAST('victim' AS BLOB)", bad);
    EXPECT_EQ(read_all("victim"), corrupt) << at;
  }
  // Another object's sealed row under this name.
  edit_database(kTaAName,
                "UPDATE objects SET (nonce, sealed) = (SELECT nonce, sealed FROM objects WHERE id = "
                "CAST('donor' AS BLOB)) WHERE id = CAST('victim' AS BLOB)");
  EXPECT_EQ(read_all("victim"), corrupt);
  // A row of the wrong shape.
  edit_database(kTaAName, "UPDATE objects SET nonce = ?1 WHERE id = CAST('victim' AS BLOB)", "short");
  EXPECT_EQ(read_all("victim"), corrupt);
  EXPECT_EQ(read_all("bystander"), "untouched");
  EXPECT_EQ(read_all("donor"), "other content");
  // A handle open on a damaged object reports it at each use, and stays
  // open to be closed.
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(open("bystander", kRead | kWrite, &h), TEE_SUCCESS);
  edit_database(kTaAName, "UPDATE objects SET sealed = ?1 WHERE id = CAST('bystander' AS BLOB)", std::string(40, 'x'));
  char buf[8];
  size_t n = 0;
  EXPECT_EQ(TEE_ReadObjectData(h, buf, sizeof buf, &n), TEE_ERROR_CORRUPT_OBJECT);
  EXPECT_EQ(TEE_WriteObjectData(h, "x", 1), TEE_ERROR_CORRUPT_OBJECT);
  TEE_ObjectInfo info;
  EXPECT_EQ(TEE_GetObjectInfo1(h, &info), TEE_ERROR_CORRUPT_OBJECT);
  // Its row gone altogether while the handle is open.
  edit_database(kTaAName, "DELETE FROM objects WHERE id = CAST('bystander' AS BLOB)");
  EXPECT_EQ(TEE_TruncateObjectData(h, 0), TEE_ERROR_CORRUPT_OBJECT);
  TEE_CloseObject(h);
  // A damaged object can still be replaced.
  EXPECT_EQ(create("victim", "restored", TEE_DATA_FLAG_OVERWRITE), TEE_SUCCESS);
  EXPECT_EQ(read_all("victim"), "restored");
}

TEST_F(TrustedStorage, ARowTakenOutOfTheFileIsACorruptObject) {
  for (const char *id : {"gone", "renamed", "kept", "deleted"}) ASSERT_EQ(create(id, id), TEE_SUCCESS);
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(open("deleted", kMeta, &h), TEE_SUCCESS);
  ASSERT_EQ(TEE_CloseAndDeletePersistentObject1(h), TEE_SUCCESS);
  const std::string not_found = "error " + hex(TEE_ERROR_ITEM_NOT_FOUND);
  const std::string corrupt = "error " + hex(TEE_ERROR_CORRUPT_OBJECT);
  EXPECT_EQ(read_all("never-stored"), not_found);
  // Its row removed from the file, as a new instance finds it.
  edit_database(kTaAName, "DELETE FROM objects WHERE id = CAST('gone' AS BLOB)");
  teesim_storage_close();
  EXPECT_EQ(read_all("gone"), corrupt);
  EXPECT_EQ(read_all("deleted"), not_found) << "deleted through the API";
  EXPECT_EQ(read_all("never-stored"), not_found);
  EXPECT_EQ(read_all("kept"), "kept");
  // Stored again, it is whole, and the rest adds up again.
  EXPECT_EQ(create("gone", "back"), TEE_SUCCESS);
  EXPECT_EQ(read_all("gone"), "back");
  teesim_storage_close();
  EXPECT_EQ(read_all("never-stored"), not_found);
  // A row renamed in the file: missing under its name, and sealed under
  // another at the new one.
  edit_database(kTaAName, "UPDATE objects SET id = CAST('other' AS BLOB) WHERE id = CAST('renamed' AS BLOB)");
  teesim_storage_close();
  EXPECT_EQ(read_all("renamed"), corrupt);
  EXPECT_EQ(read_all("other"), corrupt);
  EXPECT_EQ(read_all("kept"), "kept");
}

TEST_F(TrustedStorage, AFailedDeletionStillClosesItsHandle) {
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(create("locked", "data", kMeta, &h), TEE_SUCCESS);
  edit_database(kTaAName, "DELETE FROM objects WHERE id = CAST('locked' AS BLOB)");
  EXPECT_EQ(TEE_CloseAndDeletePersistentObject1(h), TEE_ERROR_CORRUPT_OBJECT);
  // No handle is left to hold the object's exclusive access.
  EXPECT_EQ(create("locked", "again", TEE_DATA_FLAG_OVERWRITE, &h), TEE_SUCCESS);
  EXPECT_EQ(read_all("locked"), "error " + hex(TEE_ERROR_ACCESS_CONFLICT)) << "the new handle is exclusive";
  TEE_CloseObject(h);
  EXPECT_EQ(read_all("locked"), "again");
}

TEST_F(TrustedStorage, ARowMovedToAnotherTaFailsThere) {
  ASSERT_EQ(create("moved", "belongs to A"), TEE_SUCCESS);
  use_ta(kTaB);
  ASSERT_EQ(create("moved", "belongs to B"), TEE_SUCCESS);
  const std::string of_a = sealed_of(kTaAName, "moved");
  ASSERT_FALSE(of_a.empty());
  edit_database(
      kTaBName,
      "UPDATE objects SET nonce = substr(?1, 1, 12), sealed = substr(?1, 13) WHERE id = CAST('moved' AS BLOB)", of_a);
  EXPECT_EQ(read_all("moved"), "error " + hex(TEE_ERROR_CORRUPT_OBJECT));
}

// Panics: the API says the TA panics, and the TA process ends with the
// runtime's panic status.
using TrustedStoragePanics = TrustedStorage;

TEST_F(TrustedStoragePanics, MisusesEndTheTa) {
  const auto panics = testing::ExitedWithCode(TEESIM_PANIC_EXIT_STATUS);
  ASSERT_EQ(create("obj", "data"), TEE_SUCCESS);
  TEE_ObjectHandle none = TEE_HANDLE_NULL;
  const std::string long_id(TEE_OBJECT_ID_MAX_LEN + 1, 'x');
  EXPECT_EXIT(open(long_id, kRead, &none), panics, "longer than 64 bytes");
  EXPECT_EXIT(create(long_id, "d"), panics, "longer than 64 bytes");
  EXPECT_EXIT(TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, nullptr, 3, kRead, &none), panics, "NULL");
  EXPECT_EXIT(TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, "obj", 3, kRead, nullptr), panics, "NULL");
  EXPECT_EXIT(open("obj", TEE_DATA_FLAG_OVERWRITE, &none), panics, "unknown data flags");
  EXPECT_EXIT(create("obj", "d", 0x8000u), panics, "unknown data flags");
  EXPECT_EXIT(TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, "n", 1, 0, TEE_HANDLE_NULL, nullptr, 4, nullptr), panics,
              "initialData is NULL");
  TEE_ObjectHandle h = TEE_HANDLE_NULL;
  ASSERT_EQ(open("obj", 0, &h), TEE_SUCCESS);
  char buf[4];
  size_t n = 0;
  EXPECT_EXIT(TEE_ReadObjectData(h, buf, sizeof buf, &n), panics, "TEE_DATA_FLAG_ACCESS_READ");
  EXPECT_EXIT(TEE_WriteObjectData(h, "x", 1), panics, "TEE_DATA_FLAG_ACCESS_WRITE");
  EXPECT_EXIT(TEE_TruncateObjectData(h, 0), panics, "TEE_DATA_FLAG_ACCESS_WRITE");
  EXPECT_EXIT(TEE_RenamePersistentObject(h, "new", 3), panics, "TEE_DATA_FLAG_ACCESS_WRITE_META");
  EXPECT_EXIT(TEE_CloseAndDeletePersistentObject1(h), panics, "TEE_DATA_FLAG_ACCESS_WRITE_META");
  EXPECT_EXIT(TEE_SeekObjectData(h, 0, static_cast<TEE_Whence>(7)), panics, "unknown whence");
  TEE_CloseObject(h);
  // A closed handle, and one never opened, are no handles.
  EXPECT_EXIT(TEE_CloseObject(h), panics, "not an open object handle");
  EXPECT_EXIT(TEE_GetObjectInfo1(reinterpret_cast<TEE_ObjectHandle>(&n), nullptr), panics, "not an open object handle");
  EXPECT_EXIT(TEE_GetObjectInfo1(TEE_HANDLE_NULL, nullptr), panics, "not an open object handle");
  TEE_ObjectEnumHandle e = reinterpret_cast<TEE_ObjectEnumHandle>(&n);
  EXPECT_EXIT(TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE), panics, "not an allocated");
  EXPECT_EXIT(TEE_FreePersistentObjectEnumerator(e), panics, "not an allocated");
}

// A process writing in a loop is killed at a different point each round;
// the object it wrote then holds one whole version, the last it was told
// was written or the one after, never a mixture or nothing.
TEST_F(TrustedStorage, AProcessKilledMidWriteLeavesTheOldOrTheNewData) {
  constexpr size_t kSize = 48 * 1024;
  auto version = [](uint32_t v) { return object_version(v, kSize); };
  ASSERT_EQ(create("contested", version(0)), TEE_SUCCESS);
  uint32_t done_before = 0;
  for (int round = 0; round < 12; ++round) {
    teesim_storage_close();  // the child opens the store itself
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      for (uint32_t v = done_before + 1;; ++v) {
        const std::string data = version(v);
        TEE_Result r;
        if (v % 2) {
          r = create("contested", data, TEE_DATA_FLAG_OVERWRITE);
        } else {
          TEE_ObjectHandle h = TEE_HANDLE_NULL;
          r = open("contested", kWrite, &h);
          if (r == TEE_SUCCESS) r = TEE_WriteObjectData(h, data.data(), data.size());
          TEE_CloseObject(h);
        }
        if (r != TEE_SUCCESS || write(progress[1], &v, sizeof v) != sizeof v) _exit(1);
      }
    }
    close(progress[1]);
    // Killed after a number of writes that differs from round to round.
    uint32_t done = done_before;
    for (int seen = 0; seen < 1 + round % 4; ++seen) ASSERT_EQ(read(progress[0], &done, sizeof done), 4);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
    // Writes the child reported after the one read are counted too.
    uint32_t later = 0;
    while (read(progress[0], &later, sizeof later) == 4) done = later;
    close(progress[0]);
    const std::string now = read_all("contested");
    ASSERT_EQ(now.size(), kSize) << now.substr(0, 40);
    const uint32_t v = object_version_of(now);
    EXPECT_TRUE(v == done || v == done + 1) << "round " << round << ": version " << v << " after " << done;
    EXPECT_EQ(now, version(v)) << "round " << round;
    done_before = v;
  }
}

// A file system with no room left: a small tmpfs, filled to the last block
// (mounting needs root; skipped otherwise).
TEST_F(TrustedStorage, AFullFileSystemStillDeletesAndReplaces) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string mount_point = root_ + "/small";
  ASSERT_EQ(mkdir(mount_point.c_str(), 0700), 0);
  if (mount("tmpfs", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=3m,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  mounted_ = mount_point;
  use_storage(mount_point + "/storage");
  const std::string data(32 * 1024, 'd');
  int made = 0;
  TEE_Result r = TEE_SUCCESS;
  while (made < 200 && (r = create("obj-" + std::to_string(made), data)) == TEE_SUCCESS) ++made;
  EXPECT_EQ(r, TEE_ERROR_STORAGE_NO_SPACE);
  ASSERT_GT(made, 4);
  // What room is left, taken to the last byte.
  FILE *filler = fopen((mount_point + "/filler").c_str(), "w");
  ASSERT_NE(filler, nullptr);
  static const char block[4096] = {};
  while (fwrite(block, 1, sizeof block, filler) == sizeof block && fflush(filler) == 0) {
  }
  while (fwrite(block, 1, 1, filler) == 1 && fflush(filler) == 0) {
  }
  fclose(filler);
  EXPECT_EQ(create("one-more", data), TEE_ERROR_STORAGE_NO_SPACE);
  EXPECT_EQ(read_all("one-more"), "error " + hex(TEE_ERROR_ITEM_NOT_FOUND));
  const std::string replaced(data.size(), 'r');
  EXPECT_EQ(create("obj-0", replaced, TEE_DATA_FLAG_OVERWRITE), TEE_SUCCESS);
  EXPECT_EQ(read_all("obj-0"), replaced);
  for (int i = 1; i < made; ++i) {
    TEE_ObjectHandle h = TEE_HANDLE_NULL;
    ASSERT_EQ(open("obj-" + std::to_string(i), kMeta, &h), TEE_SUCCESS);
    EXPECT_EQ(TEE_CloseAndDeletePersistentObject1(h), TEE_SUCCESS) << i;
  }
}

}  // namespace
