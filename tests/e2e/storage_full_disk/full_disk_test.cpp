// The storage TA on a file system with no room left: a small tmpfs mounted
// for the test holds the storage directory, and is filled up to the last
// block. Deletion and update go on working; stores are refused with
// TEE_ERROR_STORAGE_NO_SPACE, and the log names the full disk as the cause.
// Mounting needs root (CI runs as root); elsewhere the tests are skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "library_calls.h"
#include "private_daemon.h"
#include "records.h"
#include "vorlu_tee_client.h"

namespace {

constexpr VT_Result kNoSpace = 0xFFFF3041u;  // TEE_ERROR_STORAGE_NO_SPACE
constexpr size_t kObjectSize = 3000;

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    char tmpl[] = "/tmp/teesim-full-disk-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mount_point_ = tmpl;
    if (mount("tmpfs", tmpl, "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") != 0) {
      const int err = errno;
      rmdir(tmpl);
      mount_point_.clear();
      GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(err);
    }
    mounted_ = true;
  }
  void TearDown() override {
    daemon_.reset();
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
    if (!mount_point_.empty()) rmdir(mount_point_.c_str());
  }

  // Fills what room is left with a file of its own, to the last byte.
  void fill_the_rest() {
    FILE *f = fopen((mount_point_ + "/filler").c_str(), "w");
    ASSERT_NE(f, nullptr);
    static const char block[4096] = {};
    while (fwrite(block, 1, sizeof block, f) == sizeof block && fflush(f) == 0) {
    }
    while (fwrite(block, 1, 1, f) == 1 && fflush(f) == 0) {
    }
    fclose(f);
  }

  std::string mount_point_;
  bool mounted_ = false;
  std::unique_ptr<PrivateDaemon> daemon_;
};

std::string name(int i) { return "object-" + std::to_string(i); }

TEST_F(FullDisk, DeleteAndUpdateWorkAndStoresAreRefusedForLackOfSpace) {
  daemon_ = std::make_unique<PrivateDaemon>(mount_point_ + "/storage");
  ASSERT_TRUE(daemon_->start());
  int stored = 0;
  while (stored < 2000 && vorlu_tee_sos_store(uid(name(stored)), view(pattern(kObjectSize, 1))) == 0) ++stored;
  ASSERT_GT(stored, 8) << "the file system filled before a few objects were in";
  ASSERT_LT(stored, 2000) << "the store never ran out of room";
  fill_the_rest();
  // Blocks SQLite already holds may take a few more; then stores are refused.
  VT_Result refused = 0;
  for (int more = 0; more < 100 && refused == 0; ++more)
    refused = vorlu_tee_sos_store(uid("more-" + std::to_string(more)), view(pattern(kObjectSize, 2)));
  EXPECT_EQ(refused, kNoSpace);

  // Updates of the same size, deletions, and updates again: each works.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(vorlu_tee_sos_update(uid(name(i)), view(pattern(kObjectSize, 3))), 0u) << name(i);
    EXPECT_EQ(fetch(name(i)).content, pattern(kObjectSize, 3)) << name(i);
  }
  for (int i = 4; i < 8; ++i) EXPECT_EQ(vorlu_tee_sos_delete(uid(name(i))), 0u) << name(i);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(fetch(name(i)).res, TEEC_ERROR_ITEM_NOT_FOUND) << name(i);
  EXPECT_EQ(vorlu_tee_sos_update(uid(name(8)), view(pattern(kObjectSize, 4))), 0u);
  EXPECT_EQ(fetch(name(8)).content, pattern(kObjectSize, 4));
  EXPECT_EQ(fetch(name(stored - 1)).content, pattern(kObjectSize, 1)) << "the other objects are as they were";

  const std::string log = daemon_->log_text();
  EXPECT_NE(log.find("database or disk is full"), std::string::npos) << log;
  EXPECT_EQ(log.find("cannot create the database file"), std::string::npos) << log;
}

// Deletions on a disk that stays full never run the reserve dry: each one
// gives back the room it took.
TEST_F(FullDisk, ManyDeletionsInARowOnAFullDisk) {
  daemon_ = std::make_unique<PrivateDaemon>(mount_point_ + "/storage");
  ASSERT_TRUE(daemon_->start());
  int stored = 0;
  while (stored < 2000 && vorlu_tee_sos_store(uid(name(stored)), view(pattern(kObjectSize, 1))) == 0) ++stored;
  ASSERT_GT(stored, 40);
  fill_the_rest();
  for (int i = 0; i < 40; ++i) EXPECT_EQ(vorlu_tee_sos_delete(uid(name(i))), 0u) << name(i);
}

}  // namespace
