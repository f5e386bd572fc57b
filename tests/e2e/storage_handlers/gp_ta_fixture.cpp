// The fixture of ta_fixture.h for the storage TA on GP trusted storage: its
// instance on a fresh storage directory, prepared as teesim's runtime
// prepares it (teesim_prepare_instance: the limits from the environment),
// and each client given the identity teesimd gives a LOGIN_USER session of
// the program at its path (the application-user login and the UUID of its
// fingerprint).
#include "ta_fixture.h"

#include <unistd.h>

#include <filesystem>

#include "record_owner.h"
#include "teesim_ta_core.h"
#include "user_ta_header_defines.h"

namespace {

const TEE_UUID kStorageTa = TA_UUID;

void create_instance() {
  teesim_prepare_instance();
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
}

}  // namespace

void StorageTa::SetUp() {
  char tmpl[] = "/tmp/storage-ta-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  teesim_heap_init(TA_DATA_SIZE);
  teesim_set_storage_dir(dir_.c_str());
  teesim_set_ta_uuid(&kStorageTa);
  act_as(kClientPath);
  create_instance();
}

void StorageTa::TearDown() {
  TA_DestroyEntryPoint();
  teesim_storage_close();
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
  std::filesystem::remove_all(dir_);
}

void StorageTa::restart() {
  TA_DestroyEntryPoint();
  teesim_storage_close();
  create_instance();
}

void StorageTa::act_as(const std::string &path) {
  teesim_set_current_client(4242, getuid(), path.c_str());
  auth_ = sm3_of_text(path);
  TEE_Identity identity{TEE_LOGIN_APPLICATION_USER, {}};
  fingerprint_uuid(auth_.data(), &identity.uuid);
  teesim_set_client_identity(&identity);
}

std::string StorageTa::db_path() const { return dir_ + "/trusted-storage/d695037c-ac3d-4b47-aeeb-20ca766a2227.db"; }
