// How the tool reads what the user gives it: SM2 ciphertexts in any of
// their forms without being told which, one option name for forms, and
// OpenSSL's single-dash long options answered with the option meant.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

class OptionForms : public CliTest {
 protected:
  // An OpenSSL key pair, priv.pem and pub.pem, and the plaintext "plain".
  void SetUp() override {
    CliTest::SetUp();
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "SM2", "-out", "priv.pem"}).status, 0);
    ASSERT_EQ(openssl({"pkey", "-in", "priv.pem", "-pubout", "-out", "pub.pem"}).status, 0);
    write_file("plain", pseudo_random(300, 21));
  }
};

// Ciphertexts written by OpenSSL (DER) and by the tool in each form decrypt
// with no form given; a form given is the one read.
TEST_F(OptionForms, CiphertextFormIsRecognisedFromTheContent) {
  ASSERT_EQ(
      openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", "pub.pem", "-in", "plain", "-out", "ct.openssl"}).status, 0);
  for (const std::string form : {"raw", "hex", "der"}) {
    RunResult made = tool({"sm2", "encrypt", "-k", "pub.pem", "--format", form, "-i", "plain", "-o", "ct." + form});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  for (const std::string name : {"openssl", "raw", "hex", "der"}) {
    RunResult back = tool({"sm2", "decrypt", "-k", "priv.pem", "-i", "ct." + name, "-o", "back." + name});
    EXPECT_EQ(back.status, 0) << name << ": " << back.err;
    EXPECT_EQ(read_file("back." + name), read_file("plain")) << name;
  }
  // --format names the input's form on decrypt as it names the output's
  // elsewhere; --inform, its earlier name, still reads.
  for (const std::string option : {"--format", "--inform"}) {
    RunResult given = tool({"sm2", "decrypt", "-k", "priv.pem", option, "der", "-i", "ct.openssl", "-o", "given"});
    EXPECT_EQ(given.status, 0) << option << ": " << given.err;
    EXPECT_EQ(read_file("given"), read_file("plain")) << option;
  }
  RunResult wrong = tool({"sm2", "decrypt", "-k", "priv.pem", "--format", "hex", "-i", "ct.der", "-o", "wrong"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("vorlu-tee: ciphertext: "), std::string::npos) << wrong.err;
}

// A DER ciphertext whose inside is damaged is reported as such, not
// decrypted as raw bytes.
TEST_F(OptionForms, DamagedDerCiphertextIsToldAsDer) {
  ASSERT_EQ(tool({"sm2", "encrypt", "-k", "pub.pem", "--format", "der", "-i", "plain", "-o", "ct.der"}).status, 0);
  std::string der = read_file("ct.der");
  ASSERT_EQ(der[0], '\x30');
  der[2 + (der[1] & 0x80 ? der[1] & 0x7f : 0)] = 0x04;  // the first INTEGER's tag made an OCTET STRING's
  write_file("bad.der", der);
  RunResult r = tool({"sm2", "decrypt", "-k", "priv.pem", "-i", "bad.der"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorlu-tee: ciphertext: bad C1 point in the DER ciphertext\n");
}

// OpenSSL's -in, -out, -iv... would be read as -i n, -o ut, -i v: the tool
// names the option meant instead and does nothing.
TEST_F(OptionForms, SingleDashLongOptionsGetTheOptionMeant) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"sm4", "encrypt", "-K", "00", "-iv", "00"},
       "vorlu-tee: sm4 encrypt: unknown option '-iv' (did you mean --iv?); see 'vorlu-tee sm4 encrypt --help'"},
      {{"sm4", "decrypt", "-in", "plain"},
       "vorlu-tee: sm4 decrypt: unknown option '-in' (did you mean --in?); see 'vorlu-tee sm4 decrypt --help'"},
      {{"sm2", "sign", "-k", "priv.pem", "-in", "plain", "-out", "sig"},
       "vorlu-tee: sm2 sign: unknown option '-in' (did you mean --in?); see 'vorlu-tee sm2 sign --help'"},
      {{"random", "16", "-out=bytes"},
       "vorlu-tee: random: unknown option '-out=bytes' (did you mean --out?); see 'vorlu-tee random --help'"},
      {{"sm2", "keygen", "-pubout", "pub2.pem"},
       "vorlu-tee: sm2 keygen: unknown option '-pubout' (did you mean --pubout?); see 'vorlu-tee sm2 keygen --help'"},
      {{"-quiet", "random", "4"}, "vorlu-tee: unknown option '-quiet' (did you mean --quiet?); see 'vorlu-tee --help'"},
  };
  for (const Case &c : cases) {
    RunResult r = tool(c.args);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err, c.line + "\n");
    EXPECT_EQ(r.out, "") << c.line;
  }
  EXPECT_FALSE(std::filesystem::exists(path("sig")));
  EXPECT_FALSE(std::filesystem::exists(path("pub2.pem")));
  // Short options keep their meaning, and so does a word after "--".
  RunResult hex = tool({"sm2", "encrypt", "-k", "pub.pem", "-i", "plain", "--format", "hex"});
  EXPECT_EQ(hex.status, 0) << hex.err;
  RunResult after = tool({"sm3", "--", "-in"});
  EXPECT_EQ(after.err.find("did you mean"), std::string::npos) << after.err;
}

}  // namespace
