// The fixture of ta_fixture.h for teesim's earlier storage TA: its instance
// on a fresh storage directory, the client set as the daemon sets it.
#include "ta_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "teesim_ta_core.h"
#include "user_ta_header_defines.h"

void StorageTa::SetUp() {
  char tmpl[] = "/tmp/storage-ta-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  teesim_heap_init(TA_DATA_SIZE);
  teesim_set_storage_dir(dir_.c_str());
  act_as(kClientPath);
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
}

void StorageTa::TearDown() {
  TA_DestroyEntryPoint();
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
  std::filesystem::remove_all(dir_);
}

void StorageTa::restart() {
  TA_DestroyEntryPoint();
  ASSERT_EQ(TA_CreateEntryPoint(), TEE_SUCCESS);
}

void StorageTa::act_as(const std::string &path) {
  teesim_set_current_client(4242, getuid(), path.c_str());
  auth_ = sm3_of_text(path);
}

std::string StorageTa::db_path() const { return dir_ + "/d695037c-ac3d-4b47-aeeb-20ca766a2227/storage.db"; }
