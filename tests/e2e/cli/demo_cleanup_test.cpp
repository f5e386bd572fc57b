// vorlu-tee demo leaves no secure object behind when one of its steps fails,
// and no held key when it completes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

class DemoCleanup : public CliTest {
 protected:
  void TearDown() override {
    unsetenv("TEESIM_STORAGE_MAX_OBJECT");
    CliTest::TearDown();
  }
  // The tool with args under a daemon of its own on the scratch storage
  // directory, which outlives it.
  RunResult tool_on_store(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {TEESIM_RUN,    "--ta-dir", VORLU_TA_DIR,  "--storage-dir",
                                     path("store"), "--",       VORLU_TEE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
  // The name the demo's output quotes right after marker ("" without one).
  static std::string quoted_after(const std::string &out, const std::string &marker) {
    const size_t at = out.find(marker);
    if (at == std::string::npos) return "";
    const size_t from = at + marker.size();
    return out.substr(from, out.find('\'', from) - from);
  }
};

// A storage TA that takes objects of 13 bytes at most: the demo's store of
// "first content" (13 bytes) succeeds and its update to "second content"
// (14) fails; the object stored is deleted all the same.
TEST_F(DemoCleanup, FailedStepLeavesNoObjectBehind) {
  setenv("TEESIM_STORAGE_MAX_OBJECT", "13", 1);
  RunResult demo = tool_on_store({"demo"});
  unsetenv("TEESIM_STORAGE_MAX_OBJECT");
  EXPECT_EQ(demo.status, 2) << demo.out << demo.err;
  EXPECT_NE(demo.out.find(". update "), std::string::npos) << demo.out;
  EXPECT_EQ(last_line(demo.out).substr(last_line(demo.out).size() - 6), "FAILED") << demo.out;
  const std::string id = quoted_after(demo.out, "stored as '");
  ASSERT_EQ(id.rfind("vorlu-tee-demo-object-", 0), 0u) << demo.out;

  RunResult fetch = tool_on_store({"fetch", id});
  EXPECT_EQ(fetch.status, 2) << fetch.out;
  EXPECT_NE(fetch.err.find("TEE_ERROR_ITEM_NOT_FOUND"), std::string::npos) << fetch.err;
  // The store itself keeps objects between daemons: one stored by hand is
  // still there for the next.
  write_file("kept", "kept content");
  ASSERT_EQ(tool_on_store({"store", "kept", "-i", "kept"}).status, 0);
  RunResult kept = tool_on_store({"fetch", "kept"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out, "kept content");
}

// The held key the demo made is deleted by its last step: signing with it
// afterwards finds no key.
TEST_F(DemoCleanup, CompletedDemoLeavesNoHeldKey) {
  RunResult demo = tool_on_store({"demo"});
  ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
  const std::string id = quoted_after(demo.out, "ok  '");
  ASSERT_EQ(id.rfind("vorlu-tee-demo-key-", 0), 0u) << demo.out;
  write_file("message", "m");
  RunResult sign = tool_on_store({"km", "sign", id, "-i", "message"});
  EXPECT_EQ(sign.status, 2) << sign.out;
  EXPECT_NE(sign.err.find("TEE_ERROR_ITEM_NOT_FOUND"), std::string::npos) << sign.err;
}

}  // namespace
