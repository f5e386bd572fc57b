// vorlu-tee with no TEE behind it: the user is told that no TEE answers, not
// that an object is missing, while the library's own lines stay as they are.
#include <gtest/gtest.h>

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

TEST_F(NoTee, EveryKindOfRequestSaysNoTeeIsReachable) {
  write_file("message", "abc");
  struct Case {
    std::vector<std::string> args;
    std::string what;
  };
  const Case cases[] = {
      {{"fetch", "config"}, "fetch 'config'"},
      {{"delete", "config"}, "delete 'config'"},
      {{"store", "config", "-i", "message"}, "store 'config'"},
      {{"km", "sign", "key", "-i", "message"}, "km sign 'key'"},
  };
  for (const Case &c : cases) {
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

}  // namespace
