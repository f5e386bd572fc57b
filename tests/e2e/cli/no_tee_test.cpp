// vorlu-tee with no TEE behind it, or with a TEE that has no storage TA: the
// user is told that no TEE answers, or that the storage TA is missing, not
// that an object is missing, while the library's own lines stay as they are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

const std::string no_tee =
    "no TEE is reachable (TEEC_InitializeContext: TEEC_ERROR_ITEM_NOT_FOUND); with teesim, start "
    "teesimd or run the command under teesim-run";
// The library's lines for a failed opening, one line of output.
const std::string library_line =
    "TEEC_InitializeContext failed with code 0xffff0008init tee session failed: 0xffff0008\n";

class NoTee : public CliTest {
 protected:
  // The tool with TEESIM_SOCKET naming a socket no daemon listens on.
  RunResult tool_without_tee(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {"/usr/bin/env", "TEESIM_SOCKET=" + path("nope.sock"), VORLU_TEE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
};

// One request of each kind that reaches the storage TA (a file "message"
// to read), and how the tool names it.
struct StorageRequest {
  std::vector<std::string> args;
  std::string what;
};
const StorageRequest storage_requests[] = {
    {{"fetch", "config"}, "fetch 'config'"},
    {{"delete", "config"}, "delete 'config'"},
    {{"update", "config", "-i", "message"}, "update 'config'"},
    {{"store", "config", "-i", "message"}, "store 'config'"},
    {{"km", "sign", "key", "-i", "message"}, "km sign 'key'"},
    {{"km", "sign", "key", "-i", "message", "--gmt-id"}, "km sign 'key'"},
    {{"km", "pubkey", "key"}, "km pubkey 'key'"},
    {{"km", "delete", "key"}, "km delete 'key'"},
    {{"list"}, "list"},
};

TEST_F(NoTee, EveryKindOfRequestSaysNoTeeIsReachable) {
  write_file("message", "abc");
  for (const StorageRequest &c : storage_requests) {
    RunResult r = tool_without_tee(c.args);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, library_line + "vorlu-tee: " + c.what + ": " + no_tee + "\n") << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

TEST_F(NoTee, ACryptoEngineRequestSaysNoTeeIsReachable) {
  RunResult r = tool_without_tee({"random", "16"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(library_line), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": " + no_tee + "\n"), std::string::npos) << r.err;
}

// A TEE whose TA directory holds crypto_engine alone.
class NoStorageTa : public CliTest {
 protected:
  RunResult tool_without_storage_ta(const std::vector<std::string> &args) const {
    const std::string crypto_engine = "c6c53aba-9669-4668-a7f2-205629d00f88.ta";
    std::filesystem::create_directory(path("tas"));
    std::filesystem::create_symlink(std::string(VORLU_TA_DIR) + "/" + crypto_engine, path("tas/" + crypto_engine));
    std::vector<std::string> argv = {TEESIM_RUN, "--ta-dir", path("tas"), "--", VORLU_TEE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run(argv);
    std::filesystem::remove_all(path("tas"));
    return r;
  }
};

TEST_F(NoStorageTa, StorageRequestsSayTheStorageTaIsMissing) {
  const std::string no_storage_ta =
      "this TEE has no storage TA (d695037c-ac3d-4b47-aeeb-20ca766a2227), which keeps secure objects and held keys "
      "(TEEC_OpenSession: TEEC_ERROR_ITEM_NOT_FOUND from the TEE)";
  write_file("message", "abc");
  for (const StorageRequest &c : storage_requests) {
    RunResult r = tool_without_storage_ta(c.args);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(last_line(r.err), "vorlu-tee: " + c.what + ": " + no_storage_ta) << c.what;
  }
  // crypto_engine still answers.
  RunResult r = tool_without_storage_ta({"random", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CliTest, AMissingObjectIsNotAMissingStorageTa) {
  RunResult r = tool({"fetch", "never-stored"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(last_line(r.err), "vorlu-tee: fetch 'never-stored': TEE_ERROR_ITEM_NOT_FOUND (0xffff0008)");
}

}  // namespace
