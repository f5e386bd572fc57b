// Durability and integrity of stored records, with a daemon of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "private_daemon.h"
#include "records.h"
#include "library_calls.h"
#include "test_support.h"
#include "vorlu_tee_client.h"

namespace {

// These suites look into the SQLite store of teesim's earlier storage TA,
// which its own TA directory holds.
const std::vector<std::string> kEarlierTa = {"--ta-dir", EARLIER_STORAGE_TA_DIR};

// TEE_ERROR_CORRUPT_OBJECT, as the storage TA answers a record that fails
// authentication.
constexpr VT_Result kCorruptObject = 0xF0100001u;

// The sealed bytes of an object of this program, read with SQLite (which
// also folds a WAL left by a killed daemon back into the file).
Bytes sealed_bytes(const std::string &db, const std::string &id) {
  sqlite3 *conn = nullptr;
  Bytes out;
  if (sqlite3_open(db.c_str(), &conn) != SQLITE_OK) return out;
  sqlite3_stmt *s = nullptr;
  sqlite3_prepare_v2(conn, "SELECT sealed FROM records WHERE kind = 1 AND ident = ?1", -1, &s, nullptr);
  sqlite3_bind_blob(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
  if (sqlite3_step(s) == SQLITE_ROW) {
    const auto *p = static_cast<const uint8_t *>(sqlite3_column_blob(s, 0));
    out.assign(p, p + sqlite3_column_bytes(s, 0));
  }
  sqlite3_finalize(s);
  sqlite3_close(conn);
  return out;
}

// Rewrites the database file with change applied at where needle lies (it
// must occur once, and change may reach count bytes from there).
bool change_file_at(const std::string &file, const Bytes &needle, size_t count,
                    const std::function<void(char *at)> &change) {
  std::ifstream in(file, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string text(needle.begin(), needle.end());
  const size_t at = data.find(text);
  if (at == std::string::npos || data.find(text, at + 1) != std::string::npos || at + count > data.size()) return false;
  change(&data[at]);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return out.good();
}

// Flips one byte of the database file where the given bytes lie.
bool flip_byte_of(const std::string &file, const Bytes &needle) {
  return change_file_at(file, needle, needle.size(), [&](char *at) { at[needle.size() / 2] ^= 0x01; });
}

// Inverts count bytes of the database file from where needle starts.
bool invert_bytes_at(const std::string &file, const Bytes &needle, size_t count) {
  return change_file_at(file, needle, count, [&](char *at) {
    for (size_t i = 0; i < count; ++i) at[i] = static_cast<char>(~at[i]);
  });
}

}  // namespace

TEST(StorageDurability, ObjectsAndKeysSurviveARestart) {
  PrivateDaemon daemon;
  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  ASSERT_EQ(vorlu_tee_sos_store(uid("kept"), view(pattern(500, 1))), 0u);
  uint8_t pub[64];
  ASSERT_EQ(vorlu_tee_km_sm2_keygen(uid("kept-key"), pub), 0u);
  daemon.stop();

  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  EXPECT_EQ(fetch("kept").content, pattern(500, 1));
  const Bytes msg = pattern(80, 2);
  uint8_t sig[64];
  ASSERT_EQ(vorlu_tee_km_sm2_sign(uid("kept-key"), view(msg), sig), 0u);
  EXPECT_TRUE(openssl_sm2_verify(pub, msg, sig));
}

TEST(StorageDurability, ChangedByteInTheDatabaseFileCorruptsOnlyThatObject) {
  PrivateDaemon daemon;
  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  for (const char *id : {"one", "two", "three"})
    ASSERT_EQ(vorlu_tee_sos_store(uid(id), view(pattern(300, static_cast<uint8_t>(id[1])))), 0u);
  daemon.stop();

  const Bytes sealed = sealed_bytes(daemon.database(), "two");
  ASSERT_EQ(sealed.size(), 300u + 16u);
  ASSERT_TRUE(flip_byte_of(daemon.database(), sealed));

  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  uint8_t sentinel = 1;
  VORLU_TEE_DATA out{&sentinel, 1};
  EXPECT_EQ(vorlu_tee_sos_fetch(uid("two"), &out), kCorruptObject);
  EXPECT_EQ(fetch("one").content, pattern(300, 'n'));
  EXPECT_EQ(fetch("three").content, pattern(300, 'h'));
}

// 64 bytes of the file inverted from where a record's name begins (its
// owner, then its identifier: the object kind 1 SQLite keeps no bytes for):
// that object answers "corrupt", not "not found". The inverted key also
// breaks the order of the keys on its page, so a lookup of a neighbour may
// not reach it either: each neighbour comes back whole or answers
// "corrupt", never "not found".
TEST(StorageDurability, ARecordWhoseNameWasDamagedIsCorrupt) {
  PrivateDaemon daemon;
  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  for (const char *id : {"first-object", "second-object", "third-object"})
    ASSERT_EQ(vorlu_tee_sos_store(uid(id), view(pattern(300, static_cast<uint8_t>(id[1])))), 0u);
  daemon.stop();

  const Digest owner = own_fingerprint();
  Bytes name(owner.begin(), owner.end());
  const std::string id = "second-object";
  name.insert(name.end(), id.begin(), id.end());
  ASSERT_TRUE(invert_bytes_at(daemon.database(), name, 64));

  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  EXPECT_EQ(fetch("second-object").res, kCorruptObject);
  for (const char *id : {"first-object", "third-object"}) {
    const Fetched f = fetch(id);
    if (f.res == 0)
      EXPECT_EQ(f.content, pattern(300, static_cast<uint8_t>(id[1]))) << id;
    else
      EXPECT_EQ(f.res, kCorruptObject) << id;
  }
  EXPECT_EQ(fetch("never-stored").res, 0xFFFF0008u) << "TEE_ERROR_ITEM_NOT_FOUND";
}

// A database emptied while the daemon was stopped: every object answers
// "corrupt" rather than "not found", and nothing new is stored over it.
TEST(StorageDurability, AnEmptiedDatabaseIsCorruptNotEmpty) {
  PrivateDaemon daemon;
  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  ASSERT_EQ(vorlu_tee_sos_store(uid("gone"), view(pattern(100, 5))), 0u);
  daemon.stop();
  for (const char *suffix : {"-wal", "-shm"}) unlink((daemon.database() + suffix).c_str());
  ASSERT_EQ(truncate(daemon.database().c_str(), 0), 0);

  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  EXPECT_EQ(fetch("gone").res, kCorruptObject);
  EXPECT_EQ(vorlu_tee_sos_store(uid("fresh"), view(pattern(10, 6))), kCorruptObject);
  EXPECT_NE(daemon.log_text().find("the database was emptied, removed or replaced"), std::string::npos);
}

// A damaged object cannot be read, but update replaces it: its old content
// is lost either way, and the name is usable again.
TEST(StorageDurability, UpdateReplacesADamagedObject) {
  PrivateDaemon daemon;
  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  ASSERT_EQ(vorlu_tee_sos_store(uid("damaged"), view(pattern(200, 4))), 0u);
  daemon.stop();
  ASSERT_TRUE(flip_byte_of(daemon.database(), sealed_bytes(daemon.database(), "damaged")));

  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  ASSERT_EQ(fetch("damaged").res, kCorruptObject);
  EXPECT_EQ(vorlu_tee_sos_update(uid("damaged"), view(pattern(50, 8))), 0u);
  EXPECT_EQ(fetch("damaged").content, pattern(50, 8));
}

// Every store that answered 0 before the daemon was killed is there after a
// restart: a child process stores as fast as it can and reports each
// success on a pipe; the daemon is killed after the first 25.
TEST(StorageDurability, AcknowledgedStoresSurviveSigkill) {
  PrivateDaemon daemon;
  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    for (uint32_t i = 0; i < 100000; ++i) {
      if (vorlu_tee_sos_store(uid("burst-" + std::to_string(i)), view(pattern(64, static_cast<uint8_t>(i)))) != 0)
        break;
      if (write(fds[1], &i, sizeof i) != sizeof i) break;
    }
    _exit(0);
  }
  close(fds[1]);
  std::set<uint32_t> acknowledged;
  uint32_t i;
  while (read(fds[0], &i, sizeof i) == sizeof i) {
    acknowledged.insert(i);
    if (acknowledged.size() == 25) daemon.kill_now();
  }
  close(fds[0]);
  waitpid(child, nullptr, 0);
  ASSERT_GE(acknowledged.size(), 25u);

  ASSERT_TRUE(daemon.start({}, kEarlierTa));
  for (uint32_t n : acknowledged)
    EXPECT_EQ(fetch("burst-" + std::to_string(n)).content, pattern(64, static_cast<uint8_t>(n))) << n;
}

// With the storage TA limited to 100-byte objects, the store of an update's
// new content fails after the deletion: the old content is put back and the
// store's failure returned.
TEST(StorageDurability, UpdateWhoseStoreFailsKeepsTheOldContent) {
  PrivateDaemon daemon;
  ASSERT_TRUE(daemon.start({"TEESIM_STORAGE_MAX_OBJECT=100"}, kEarlierTa));
  ASSERT_EQ(vorlu_tee_sos_store(uid("doc"), view(pattern(50, 1))), 0u);
  EXPECT_EQ(vorlu_tee_sos_update(uid("doc"), view(pattern(200, 2))), TEEC_ERROR_EXCESS_DATA);
  EXPECT_EQ(fetch("doc").content, pattern(50, 1));
  EXPECT_EQ(vorlu_tee_sos_update(uid("doc"), view(pattern(100, 3))), 0u);
  EXPECT_EQ(fetch("doc").content, pattern(100, 3));
}

// A storage TA that stops answers its callers TEEC_ERROR_TARGET_DEAD once
// the TA bound has passed, rather than never, and is replaced by a fresh
// instance that has every object stored before.
TEST(StorageDurability, AStoppedStorageTaFailsItsCallersWithinItsBoundAndIsReplaced) {
  using namespace std::chrono;
  constexpr milliseconds kTaTimeout{2000};
  PrivateDaemon daemon;
  ASSERT_TRUE(daemon.start(
      {}, {"--ta-dir", EARLIER_STORAGE_TA_DIR, "--ta-timeout", std::to_string(kTaTimeout.count()) + "ms"}));
  ASSERT_EQ(vorlu_tee_sos_store(uid("before"), view(pattern(100, 5))), 0u);
  // The daemon's one TA process: this test talks to the storage TA alone,
  // whose instance is kept alive and has no processes waiting ready.
  std::vector<long> tas;
  for (long pid : teesim_test::children_of(daemon.pid()))
    if (teesim_test::process_state(pid) != 'Z') tas.push_back(pid);
  ASSERT_EQ(tas.size(), 1u);
  const long storage_ta = tas[0];
  ASSERT_EQ(kill(static_cast<pid_t>(storage_ta), SIGSTOP), 0);
  ASSERT_TRUE(teesim_test::wait_until([&] { return teesim_test::process_state(storage_ta) == 'T'; }));

  const steady_clock::time_point asked = steady_clock::now();
  std::future<Fetched> stuck = std::async(std::launch::async, [] { return fetch("before"); });
  const bool answered = stuck.wait_for(kTaTimeout + seconds(5)) == std::future_status::ready;
  if (!answered) daemon.kill_now();  // which ends the call
  const Fetched failed = stuck.get();
  ASSERT_TRUE(answered) << "a call to the stopped storage TA waited past its bound";
  EXPECT_EQ(failed.res, static_cast<VT_Result>(TEEC_ERROR_TARGET_DEAD));
  EXPECT_GE(steady_clock::now() - asked, kTaTimeout);
  EXPECT_TRUE(teesim_test::wait_until([&] { return teesim_test::process_state(storage_ta) == 0; }))
      << "the stopped storage TA was not killed";

  EXPECT_EQ(fetch("before").content, pattern(100, 5));
  EXPECT_EQ(vorlu_tee_sos_store(uid("after"), view(pattern(100, 6))), 0u);
  EXPECT_EQ(fetch("after").content, pattern(100, 6));
}
