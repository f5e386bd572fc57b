// teesim's earlier storage TA driven through its entry points in this process:
// what it keeps in its files (their modes, sealing, a damaged store or row,
// stores made before its check record, index or totals). What every storage
// TA answers is in handler_behaviour_test.cpp.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "device_key.h"
#include "order_two_forgery.h"
#include "record_db.h"
#include "record_seal.h"
#include "ta_fixture.h"

namespace {

// Tests the storage TA by calling its entry points inside the test process: objects stored,
// fetched and deleted, SM2 keys held for signing, and requests refused. Many tests follow one
// path: store through the TA, stop it with TA_DestroyEntryPoint, change its files from outside
// with run_sql or file calls, start it with TA_CreateEntryPoint and check its answers. The stop
// comes first so that the change meets a closed, complete database file. What carries over from
// step to step is the directory under dir_, with storage.db and device.key, and the current
// client, which act_as switches. Limits come from environment variables that are read at a start,
// so they have to be set before it.
uint32_t mode_of(const std::string &path) {
  struct stat st {};
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
  // uint32_t cannot do.
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs one SQL statement on the TA's database from outside, as an attacker
// with the files would.
void run_sql(const std::string &db, const std::string &sql) {
  sqlite3 *conn = nullptr;
  // A fatal failure here leaves run_sql but not the test that called it, which goes on with the
  // database unchanged.
  ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  char *err = nullptr;
  // sqlite3_exec runs the statements of the string in order and stops at the first error, so one
  // failing DROP or UPDATE also leaves those after it undone. The message is allocated by SQLite
  // and has to go back through sqlite3_free, which accepts null when there was no error.
  EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(conn);
}

}  // namespace

TEST_F(StorageTa, FilesArePrivateAndSurviveARestart) {
  ASSERT_EQ(store("kept", pattern(64, 6)), TEE_SUCCESS);
  Bytes pub;
  ASSERT_EQ(keygen("k", &pub), TEE_SUCCESS);
  // The signature below is checked with the public key handed out before the restart, so the key
  // has to be the same one read back from the files and not one made anew.
  restart();
  EXPECT_EQ(fetch("kept", 64).p1, pattern(64, 6));
  const Bytes msg = pattern(50, 1);
  Request s = sign("k", msg);
  ASSERT_EQ(s.res, TEE_SUCCESS);
  EXPECT_TRUE(openssl_sm2_verify(pub.data(), msg, s.p2.data()));

  // The TA keeps its files in a directory of its own under dir_, named by a UUID. The other tests
  // that touch device.key or the database directly spell out the same path.
  const std::string own = dir_ + "/d695037c-ac3d-4b47-aeeb-20ca766a2227";
  EXPECT_EQ(mode_of(own), 0700u);
  EXPECT_EQ(mode_of(own + "/device.key"), 0600u);
  EXPECT_EQ(mode_of(db_path()), 0600u);
  struct stat st {};
  ASSERT_EQ(stat((own + "/device.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(StorageTa, ContentIsNotStoredInClear) {
  // One repeated byte, so that the content can be recognised in the file wherever it begins. The
  // search below needs a run of just 32, which also finds content that was split between pages.
  const Bytes content(200, 'Q');
  ASSERT_EQ(store("secret", content), TEE_SUCCESS);
  TA_DestroyEntryPoint();  // checkpoints the WAL into the database file
  std::string file;
  {
    FILE *f = fopen(db_path().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) file.append(buf, n);
    fclose(f);
  }
  EXPECT_EQ(file.find(std::string(32, 'Q')), std::string::npos);
  // The record has to read back as well: a search that found nothing would prove little if the
  // content had not reached the file.
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  EXPECT_EQ(fetch("secret", 200).p1, content);
}

TEST_F(StorageTa, AlteredRecordsFailAuthentication) {
  ASSERT_EQ(store("a", pattern(40, 1)), TEE_SUCCESS);
  ASSERT_EQ(store("b", pattern(40, 2)), TEE_SUCCESS);
  ASSERT_EQ(store("c", pattern(40, 3)), TEE_SUCCESS);
  // The attributes 1 and 7 are given explicitly, so that the 5 written to perm below differs from
  // what was sealed.
  ASSERT_EQ(store("d", pattern(40, 4), 1, 7), TEE_SUCCESS);
  TA_DestroyEntryPoint();
  // a: one byte of its ciphertext changed (to 0, or to 1 where it was 0). b: c's sealed bytes and nonce
  // copied under b's name. d: its permission word changed.
  run_sql(db_path(),
          "UPDATE records SET sealed = (substr(sealed, 1, 5) ||"
          " CASE WHEN substr(sealed, 6, 1) = X'00' THEN X'01' ELSE X'00' END || substr(sealed, 7))"
          " WHERE ident = CAST('a' AS BLOB);"
          "UPDATE records SET sealed = (SELECT sealed FROM records WHERE ident = CAST('c' AS BLOB)),"
          " nonce = (SELECT nonce FROM records WHERE ident = CAST('c' AS BLOB)) WHERE ident = CAST('b' AS BLOB);"
          "UPDATE records SET perm = 5 WHERE ident = CAST('d' AS BLOB);");
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  // b fails although its sealed bytes and nonce are a genuine pair, since they were sealed for the
  // name "c". read_info fails like fetch, so attributes that were tampered with are not reported
  // as if they were good.
  for (const char *id : {"a", "b", "d"}) {
    EXPECT_EQ(read_info(id).res, TEE_ERROR_CORRUPT_OBJECT) << id;
    EXPECT_EQ(fetch(id, 40).res, TEE_ERROR_CORRUPT_OBJECT) << id;
  }
  // Copying from c left its own row as it was, so it still opens.
  EXPECT_EQ(fetch("c", 40).p1, pattern(40, 3));
}

// A store whose database or device key was damaged as a whole answers
// "corrupt" at its start, rather than "not found" for every object, and its
// failed start writes nothing: with the files put back, everything is there.
struct store_damage {
  const char *name;
  // A plain function pointer, which the lambdas below can convert to because they capture nothing.
  void (*apply)(const std::string &own_dir);
};
// googletest finds this overload by argument-dependent lookup and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const store_damage &c, std::ostream *os) { *os << c.name; }

std::string file_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  // An absent file must not read like an empty one: in the RemovedDeviceKey case this text,
  // compared before and after the failed start, is what reveals a newly written key.
  if (!f) return "(absent)";
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void remove_database(const std::string &own) {
  // The side files go with the database, since a WAL can hold committed pages that the main file
  // lacks. remove just returns false for a file that is not there, so no check is needed.
  for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(own + "/storage.db" + suffix);
}

class StorageTaDamaged : public StorageTa, public ::testing::WithParamInterface<store_damage> {};

TEST_P(StorageTaDamaged, StartAnswersCorruptAndWritesNothing) {
  ASSERT_EQ(store("kept", pattern(40, 1)), TEE_SUCCESS);
  Bytes pub;
  ASSERT_EQ(keygen("key", &pub), TEE_SUCCESS);
  TA_DestroyEntryPoint();
  const std::string own = dir_ + "/d695037c-ac3d-4b47-aeeb-20ca766a2227";
  const std::string backup = dir_ + "/backup";
  // Copied while the TA is stopped, so the files are consistent with one another. The backup sits
  // next to the original, which lets the rename below move it back within one file system.
  std::filesystem::copy(own, backup);
  GetParam().apply(own);
  // Read after the damage and not before it, because two of the cases change or remove the key
  // themselves.
  const std::string key_before = file_text(own + "/device.key");
  EXPECT_EQ(TA_CreateEntryPoint(), TEE_ERROR_CORRUPT_OBJECT);
  EXPECT_EQ(file_text(own + "/device.key"), key_before) << "no device key is written over a damaged store";
  // A failed start is followed by the destroy call too, before the directory is exchanged beneath
  // the TA.
  TA_DestroyEntryPoint();

  // The damaged directory has to go first: a rename onto a directory that is not empty fails.
  std::filesystem::remove_all(own);
  std::filesystem::rename(backup, own);
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  EXPECT_EQ(fetch("kept", 40).p1, pattern(40, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, StorageTaDamaged,
    ::testing::Values(store_damage{"EmptiedDatabase",
                                   [](const std::string &own) {
                                     std::filesystem::resize_file(own + "/storage.db", 0);
                                     for (const char *suffix : {"-wal", "-shm"})
                                       std::filesystem::remove(own + "/storage.db" + suffix);
                                   }},
                      store_damage{"RemovedDatabase", remove_database},
                      store_damage{"DroppedTable",
                                   [](const std::string &own) { run_sql(own + "/storage.db", "DROP TABLE records;"); }},
                      store_damage{"AnotherDeviceKey",
                                   [](const std::string &own) {
                                     std::ofstream(own + "/device.key", std::ios::binary | std::ios::trunc)
                                         << std::string(32, 'k');
                                   }},
                      store_damage{"RemovedDeviceKey",
                                   [](const std::string &own) { std::filesystem::remove(own + "/device.key"); }}),
    [](const ::testing::TestParamInfo<store_damage> &info) { return std::string(info.param.name); });

// A first start cut short after the database's check record was made but
// before the device key was written holds nothing, and starts afresh.
TEST_F(StorageTa, AStartCutShortBeforeItsKeyStartsAfresh) {
  // The fixture has already started the TA once, so the database exists but holds no record. That
  // is the difference from the RemovedDeviceKey case above, where records sealed under the lost
  // key make the start answer "corrupt".
  TA_DestroyEntryPoint();
  std::filesystem::remove(dir_ + "/d695037c-ac3d-4b47-aeeb-20ca766a2227/device.key");
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  ASSERT_EQ(store("new", pattern(40, 2)), TEE_SUCCESS);
  restart();
  EXPECT_EQ(fetch("new", 40).p1, pattern(40, 2));
}

// A store made before check records were kept gets one at its next start,
// and is held to it from then on.
TEST_F(StorageTa, AnOlderStoreGetsItsCheckRecord) {
  ASSERT_EQ(store("old", pattern(40, 3)), TEE_SUCCESS);
  TA_DestroyEntryPoint();
  run_sql(db_path(), "DROP TABLE store_check;");
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  EXPECT_EQ(fetch("old", 40).p1, pattern(40, 3));
  TA_DestroyEntryPoint();
  std::ofstream(dir_ + "/d695037c-ac3d-4b47-aeeb-20ca766a2227/device.key", std::ios::binary | std::ios::trunc)
      << std::string(32, 'k');
  // Without a check record made by the start in between, nothing in store_check could tie the
  // database to its key; the refusal of a foreign key shows that it was made.
  EXPECT_EQ(TA_CreateEntryPoint(), TEE_ERROR_CORRUPT_OBJECT);
}

// A row damaged in the file, as the owner's index tells: the name that was
// stored answers "corrupt" rather than "not found", to every request that
// looks it up, while its owner's other names keep their answers. Each case
// damages one record of an owner of its own.
struct row_damage {
  const char *name;
  // Each statement makes the row unreachable under its owner and name in its own way: another
  // name, no row at all, or another owner.
  const char *sql;  // run on the record "victim" of the owner
};
void PrintTo(const row_damage &c, std::ostream *os) { *os << c.name; }

class StorageTaDamagedRow : public StorageTa, public ::testing::WithParamInterface<row_damage> {};

TEST_P(StorageTaDamagedRow, TheStoredNameAnswersCorrupt) {
  ASSERT_EQ(store("victim", pattern(40, 1)), TEE_SUCCESS);
  ASSERT_EQ(store("intact", pattern(40, 2)), TEE_SUCCESS);
  TA_DestroyEntryPoint();
  // The triggers' functions live in the TA: a row removed from outside
  // leaves the index as it was, as damage to the file would.
  run_sql(db_path(), std::string("DROP TRIGGER index_delete; DROP TRIGGER totals_delete;") + GetParam().sql);
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  EXPECT_EQ(fetch("victim", 40).res, TEE_ERROR_CORRUPT_OBJECT);
  EXPECT_EQ(read_info("victim").res, TEE_ERROR_CORRUPT_OBJECT);
  // Deleting answers "corrupt" as well: "not found" would tell the caller that the object had
  // never been there.
  EXPECT_EQ(remove("victim"), TEE_ERROR_CORRUPT_OBJECT);
  EXPECT_EQ(fetch("intact", 40).p1, pattern(40, 2));
  EXPECT_EQ(fetch("never-stored", 40).res, TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(remove("never-stored"), TEE_ERROR_ITEM_NOT_FOUND);
  // No row is left under this owner and name, so the store does not meet the conflict that an
  // existing object causes, and the name reads normally again afterwards.
  EXPECT_EQ(store("victim", pattern(40, 3)), TEE_SUCCESS) << "the name can be stored again";
  EXPECT_EQ(fetch("victim", 40).p1, pattern(40, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StorageTaDamagedRow,
    ::testing::Values(
        row_damage{"Renamed",
                   "UPDATE records SET ident = CAST('victio' AS BLOB) WHERE ident = CAST('victim' AS BLOB);"},
        row_damage{"Lost", "DELETE FROM records WHERE ident = CAST('victim' AS BLOB);"},
        row_damage{"MovedToAnotherOwner",
                   "UPDATE records SET owner = zeroblob(32) WHERE ident = CAST('victim' AS BLOB);"}),
    [](const ::testing::TestParamInfo<row_damage> &info) { return std::string(info.param.name); });

// A store made before owners' indexes were kept gets them at its next
// start, from the rows it holds.
TEST_F(StorageTa, AnOlderStoreGetsItsIndex) {
  ASSERT_EQ(store("victim", pattern(40, 1)), TEE_SUCCESS);
  // Two owners with a record each, so that the rebuilt index has to cover more than the client
  // that happens to be connected.
  act_as(kOtherPath);
  ASSERT_EQ(store("other", pattern(40, 2)), TEE_SUCCESS);
  TA_DestroyEntryPoint();
  run_sql(db_path(), "DROP TRIGGER index_insert; DROP TRIGGER index_delete; DROP TABLE owner_index;");
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  EXPECT_EQ(fetch("never-stored", 40).res, TEE_ERROR_ITEM_NOT_FOUND);
  TA_DestroyEntryPoint();
  // The DROP fails if the trigger does not exist, so this statement also checks that the start
  // above put it back. The row then goes without the index hearing of it.
  run_sql(db_path(), "DROP TRIGGER index_delete; DELETE FROM records WHERE ident = CAST('other' AS BLOB);");
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  // Still acting as the second owner. "Corrupt" and not "not found" means that the rebuilt index
  // had listed "other" before its row was deleted.
  EXPECT_EQ(fetch("other", 40).res, TEE_ERROR_CORRUPT_OBJECT);
  act_as(kClientPath);
  EXPECT_EQ(fetch("victim", 40).p1, pattern(40, 1));
}

TEST_F(StorageTa, HeldKeyWithAPublicKeyOffTheCurveVerifiesNothing) {
  // A key record sealed under the device key, as whoever holds the files
  // could make one, with (1, 0) as its public key: verification loads that
  // key and must refuse it, not pass the signature forged for it.
  Bytes pub(64, 0);
  // The public key is x then y, 32 bytes each with the highest byte first, so byte 31 is the
  // lowest of x and the point is (1, 0). A point with y = 0 is its own negative and so has order
  // two, which is what the forged signature builds on.
  pub[31] = 1;
  Bytes plain(32, 0x11);  // the private key, then the public key
  plain.insert(plain.end(), pub.begin(), pub.end());
  // The TA is stopped while the test opens the database itself, and starts again after
  // record_db_close.
  TA_DestroyEntryPoint();
  const std::string own = db_path().substr(0, db_path().rfind('/'));
  uint8_t device_key[DEVICE_KEY_SIZE];
  bool found = false;
  ASSERT_EQ(device_key_read(own, device_key, &found), TEE_SUCCESS);
  ASSERT_TRUE(found);
  const std::string ident = "planted";
  // rkey points into auth_ and ident instead of holding copies, so both have to stay unchanged
  // until the insert is done.
  const record_key rkey{RECORD_SM2_KEY, auth_.data(), ident.data(), static_cast<uint32_t>(ident.size())};
  record_row row{};
  ASSERT_EQ(record_seal(device_key, rkey, plain.data(), plain.size(), &row), TEE_SUCCESS);
  record_db *db = nullptr;
  ASSERT_EQ(record_db_open(db_path(), device_key, false, &db), TEE_SUCCESS);
  EXPECT_EQ(record_db_insert(db, rkey, row), TEE_SUCCESS);
  record_db_close(db);
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  const Bytes msg = pattern(50, 9);
  Request v = verify(ident, msg, oracle::forge_for_order_two_key(pub, msg));
  // TEE_SUCCESS here shows that the planted record was opened and accepted as genuine; otherwise
  // the refusal would come from the seal and the key itself would go untested.
  EXPECT_EQ(v.res, TEE_SUCCESS);
  EXPECT_EQ(v.status(), 1u) << "invalid";
}

// A store made before the store's totals were kept is counted at its first
// opening since.
TEST_F(StorageTa, TotalsOfAnOlderStoreAreCountedOnce) {
  ASSERT_EQ(store("a", pattern(10, 1)), TEE_SUCCESS);
  ASSERT_EQ(store("b", pattern(10, 2)), TEE_SUCCESS);
  TA_DestroyEntryPoint();
  run_sql(db_path(), "DROP TRIGGER totals_insert; DROP TRIGGER totals_delete; DROP TABLE totals;");
  setenv("TEESIM_STORAGE_TOTAL_OBJECTS", "3", 1);
  // The limit is read during this call, which is why the variable can be removed straight after it
  // and still hold for the stores below.
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
  unsetenv("TEESIM_STORAGE_TOTAL_OBJECTS");
  // The start counted a and b, so c is the third record and d the fourth. A total that began at
  // zero would have let d in.
  EXPECT_EQ(store("c", pattern(10, 3)), TEE_SUCCESS);
  EXPECT_EQ(store("d", pattern(10, 4)), TEE_ERROR_STORAGE_NO_SPACE);
}
