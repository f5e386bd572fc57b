// km pubkey, km delete, km sign/verify under an identifier and list, against
// the storage TA on GP trusted storage; the openssl command judges every
// public key and signature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

// One daemon serves every test here: each deletes, after it ends, what
// list names, so that the next starts with nothing held.
class HeldKeys : public CliTest {
 protected:
  void TearDown() override {
    const std::string listed = tool({"list"}).out;
    size_t at = 0;
    for (size_t end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = listed.substr(at, end - at);
      const bool object = line.rfind("object ", 0) == 0;
      const std::string name = line.substr(7);
      EXPECT_EQ(tool(object ? std::vector<std::string>{"delete", name} : std::vector<std::string>{"km", "delete", name})
                    .status,
                0)
          << line;
    }
    EXPECT_EQ(tool({"list"}).out, "");
    CliTest::TearDown();
  }
};

// The public key as PEM (the default) and DER is the SubjectPublicKeyInfo
// OpenSSL reads, and the same key in both forms and as keygen printed it.
TEST_F(HeldKeys, PubkeyWritesTheKeyOpensslReads) {
  ASSERT_EQ(tool({"km", "keygen", "named", "--format", "pem", "-o", "keygen.pem"}).status, 0);
  ASSERT_EQ(tool({"km", "pubkey", "named", "-o", "pub.pem"}).status, 0);
  EXPECT_EQ(read_file("pub.pem"), read_file("keygen.pem"));
  ASSERT_EQ(tool({"km", "pubkey", "named", "--format", "der", "-o", "pub.der"}).status, 0);
  RunResult from_pem = openssl({"pkey", "-pubin", "-in", path("pub.pem"), "-outform", "DER", "-out", path("o.der")});
  ASSERT_EQ(from_pem.status, 0) << from_pem.err;
  EXPECT_EQ(read_file("o.der"), read_file("pub.der"));
  RunResult text = openssl({"pkey", "-pubin", "-inform", "DER", "-in", path("pub.der"), "-noout", "-text"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("SM2"), std::string::npos) << text.out;

  RunResult missing = tool({"km", "pubkey", "no-such-key"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(last_line(missing.err), "vorlu-tee: km pubkey 'no-such-key': TEE_ERROR_ITEM_NOT_FOUND (0xffff0008)");
}

// Signatures under each identifier form verify with OpenSSL told that
// identifier (distid) over the key km pubkey wrote, and with km verify given
// the same option; under another identifier they do not.
TEST_F(HeldKeys, IdentifierOptionsSignAsOpensslVerifies) {
  ASSERT_EQ(tool({"km", "keygen", "signer"}).status, 0);
  ASSERT_EQ(tool({"km", "pubkey", "signer", "-o", "signer.pem"}).status, 0);
  write_file("msg", "a message signed under a distinguishing identifier");
  struct Case {
    std::vector<std::string> option;
    std::string distid;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"--gmt-id"}, "1234567812345678"},
      {{"--id", "alice@example.com"}, "alice@example.com"},
      {{"--id-hex", "414243"}, "ABC"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("distid '" + c.distid + "'");
    std::vector<std::string> sign = {"km", "sign", "signer", "-i", "msg", "--format", "der", "-o", "sig.der"};
    sign.insert(sign.end(), c.option.begin(), c.option.end());
    ASSERT_EQ(tool(sign).status, 0);
    RunResult good =
        openssl({"pkeyutl", "-verify", "-pubin", "-inkey", path("signer.pem"), "-rawin", "-in", path("msg"), "-sigfile",
                 path("sig.der"), "-digest", "sm3", "-pkeyopt", "distid:" + c.distid});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    RunResult other =
        openssl({"pkeyutl", "-verify", "-pubin", "-inkey", path("signer.pem"), "-rawin", "-in", path("msg"), "-sigfile",
                 path("sig.der"), "-digest", "sm3", "-pkeyopt", "distid:" + c.distid + "x"});
    EXPECT_NE(other.status, 0) << other.out;

    std::vector<std::string> verify = {"km", "verify", "signer", "-s", "sig.der", "-i", "msg"};
    verify.insert(verify.end(), c.option.begin(), c.option.end());
    RunResult ours = tool(verify);
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.out, "signature valid\n");
    std::vector<std::string> wrong = {"km", "verify", "signer", "-s", "sig.der", "-i", "msg", "--id", "someone else"};
    EXPECT_EQ(tool(wrong).status, 1);
  }
}

// km delete removes the key and leaves the object of its name; list names
// this program's objects and keys, objects first, each by name.
TEST_F(HeldKeys, DeleteAndList) {
  write_file("content", "kept");
  ASSERT_EQ(tool({"store", "both", "-i", "content"}).status, 0);
  ASSERT_EQ(tool({"store", "an-object", "-i", "content"}).status, 0);
  ASSERT_EQ(tool({"km", "keygen", "both"}).status, 0);
  ASSERT_EQ(tool({"km", "keygen", "b-key"}).status, 0);
  RunResult listed = tool({"list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "object an-object\nobject both\nkey    b-key\nkey    both\n");
  // A listing that succeeds reports no failure on the way.
  EXPECT_EQ(listed.err, "");

  RunResult deleted = tool({"km", "delete", "both"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "");
  RunResult again = tool({"km", "delete", "both"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(last_line(again.err), "vorlu-tee: km delete 'both': TEE_ERROR_ITEM_NOT_FOUND (0xffff0008)");
  EXPECT_EQ(tool({"km", "sign", "both", "-i", "content"}).status, 2);
  EXPECT_EQ(tool({"fetch", "both"}).out, "kept");
  EXPECT_EQ(tool({"list"}).out, "object an-object\nobject both\nkey    b-key\n");
}

// The demo deletes the held key it made: afterwards this program's list is
// as it was before.
TEST_F(HeldKeys, DemoLeavesNoHeldKey) {
  ASSERT_EQ(tool({"km", "keygen", "before-demo"}).status, 0);
  RunResult demo = tool({"demo"});
  ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
  EXPECT_NE(demo.out.find("km delete"), std::string::npos) << demo.out;
  EXPECT_EQ(tool({"list"}).out, "key    before-demo\n");
}

}  // namespace
