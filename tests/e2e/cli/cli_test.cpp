// vorlu-tee end to end against the openssl command: digests, signatures,
// ciphertexts and SM4 streams must be what OpenSSL makes or accepts, and bad
// input must give a clear line on standard error and a non-zero status.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

const std::string sm4_key = "0123456789abcdeffedcba9876543210";
const std::string sm4_iv = "000102030405060708090a0b0c0d0e0f";

// The hex digits of a field of `openssl pkey -text` output ("priv:", "pub:"):
// the indented lines under the field's name.
std::string text_field(const std::string &text, const std::string &field) {
  std::istringstream lines(text);
  std::string line, hex;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (inside && (line.empty() || line[0] != ' ')) break;
    if (inside)
      for (char c : line)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
    if (line == field) inside = true;
  }
  return hex;
}

class Sm2Cli : public CliTest {
 protected:
  // An OpenSSL-made key pair: priv.pem (PKCS#8) and pub.pem.
  void openssl_keys() {
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "SM2", "-out", "priv.pem"}).status, 0);
    ASSERT_EQ(openssl({"pkey", "-in", "priv.pem", "-pubout", "-out", "pub.pem"}).status, 0);
  }
  // distid is OpenSSL's -pkeyopt for the identifier: "distid:TEXT" or
  // "hexdistid:HEX"; the empty one unless given.
  RunResult openssl_verify(const std::string &pub, const std::string &msg, const std::string &sig,
                           const std::string &distid = "distid:") {
    return openssl({"pkeyutl", "-verify", "-pubin", "-inkey", pub, "-rawin", "-digest", "sm3", "-pkeyopt", distid,
                    "-in", msg, "-sigfile", sig});
  }
  RunResult openssl_sign(const std::string &priv, const std::string &msg, const std::string &sig,
                         const std::string &distid) {
    return openssl(
        {"pkeyutl", "-sign", "-inkey", priv, "-rawin", "-digest", "sm3", "-pkeyopt", distid, "-in", msg, "-out", sig});
  }
};

TEST_F(CliTest, Sm3OfFilesPrintsWhatOpensslPrints) {
  std::vector<std::string> files;
  for (size_t size : {0u, 1u, 55u, 56u, 64u, 4095u, 4096u, 4097u, 10000u, 3u * 4096u}) {
    files.push_back("data" + std::to_string(size));
    write_file(files.back(), pseudo_random(size, static_cast<unsigned>(size)));
    RunResult ours = tool({"sm3", files.back()});
    RunResult theirs = openssl({"dgst", "-sm3", files.back()});
    ASSERT_EQ(theirs.status, 0);
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.out, theirs.out) << "size " << size;
  }
  std::vector<std::string> args{"sm3"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<std::string> oargs{"dgst", "-sm3"};
  oargs.insert(oargs.end(), files.begin(), files.end());
  EXPECT_EQ(tool(args).out, openssl(oargs).out);
}

TEST_F(CliTest, Sm3OfStandardInputPrintsWhatOpensslPrints) {
  write_file("abc", "abc");
  RunResult ours = tool({"sm3"}, "abc");
  EXPECT_EQ(ours.status, 0);
  // GB/T 32905 example 1, and OpenSSL's own line for standard input.
  EXPECT_EQ(ours.out, "SM3(stdin)= 66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0\n");
  EXPECT_EQ(ours.out, openssl({"dgst", "-sm3"}, "abc").out);
}

TEST_F(CliTest, Sm3GoesOnPastAMissingFile) {
  write_file("abc", "abc");
  RunResult r = tool({"sm3", "missing", "abc"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, openssl({"dgst", "-sm3", "abc"}).out);
  EXPECT_EQ(r.err,
            "vorlu-tee: cannot open 'missing': No such file or directory\n"
            "vorlu-tee: sm3: some inputs could not be hashed\n");
}

TEST_F(Sm2Cli, SignatureInDerVerifiesWithOpensslUnderPemKey) {
  ASSERT_EQ(tool({"sm2", "keygen", "--format", "pem", "-o", "priv.pem", "--pubout", "pub.pem"}).status, 0);
  for (size_t size : {1u, 100u, 4096u}) {
    write_file("msg", pseudo_random(size, 7));
    RunResult sign = tool({"sm2", "sign", "-k", "priv.pem", "-i", "msg", "--format", "der", "-o", "sig.der"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    RunResult v = openssl_verify("pub.pem", "msg", "sig.der");
    EXPECT_EQ(v.status, 0) << "size " << size << ": " << v.err;
    EXPECT_EQ(v.out, "Signature Verified Successfully\n");
  }
  // The oracle tells a wrong message apart.
  write_file("other", "another message");
  EXPECT_NE(openssl_verify("pub.pem", "other", "sig.der").status, 0);
}

TEST_F(Sm2Cli, OpensslSignatureVerifiesWithTheTool) {
  openssl_keys();
  write_file("msg", "message signed by OpenSSL");
  ASSERT_EQ(openssl({"pkeyutl", "-sign", "-inkey", "priv.pem", "-rawin", "-digest", "sm3", "-pkeyopt", "distid:", "-in",
                     "msg", "-out", "sig.der"})
                .status,
            0);
  RunResult good = tool({"sm2", "verify", "-k", "pub.pem", "-s", "sig.der", "-i", "msg"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "signature valid\n");

  write_file("tampered", "message signed by OpenSSl");
  RunResult bad = tool({"sm2", "verify", "-k", "pub.pem", "-s", "sig.der", "-i", "tampered"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(last_line(bad.err), "vorlu-tee: sm2 verify: signature does not verify");
}

// The identifier of the signer, both ways with OpenSSL, over the empty
// message and messages beyond the 4096 bytes of one request: --gmt-id is OpenSSL's
// distid:1234567812345678, --id and --id-hex give any other.
TEST_F(Sm2Cli, IdentifiersInteroperateWithOpensslOverMessagesOfAnyLength) {
  openssl_keys();
  const std::string gmt = "distid:1234567812345678";
  struct Case {
    std::vector<std::string> ours;
    std::string theirs;
  };
  const Case cases[] = {
      {{"--gmt-id"}, gmt},
      {{"--id", "1234567812345678"}, gmt},
      {{"--id", "alice@example.com"}, "distid:alice@example.com"},
      {{"--id-hex", "00ff0041"}, "hexdistid:00ff0041"},
      {{}, "distid:"},
  };
  for (size_t size : {0u, 1u, 5000u, 100u * 1024u}) {
    write_file("msg", pseudo_random(size, 11));
    for (const Case &c : cases) {
      const std::string name = std::to_string(size) + " " + c.theirs;
      std::vector<std::string> sign = {"sm2", "sign",     "-k",  "priv.pem", "-i",
                                       "msg", "--format", "der", "-o",       "ours.der"};
      sign.insert(sign.end(), c.ours.begin(), c.ours.end());
      RunResult made = tool(sign);
      ASSERT_EQ(made.status, 0) << name << ": " << made.err;
      RunResult checked = openssl_verify("pub.pem", "msg", "ours.der", c.theirs);
      EXPECT_EQ(checked.status, 0) << name << ": " << checked.err;

      ASSERT_EQ(openssl_sign("priv.pem", "msg", "theirs.der", c.theirs).status, 0) << name;
      std::vector<std::string> verify = {"sm2", "verify", "-k", "pub.pem", "-s", "theirs.der", "-i", "msg"};
      verify.insert(verify.end(), c.ours.begin(), c.ours.end());
      RunResult v = tool(verify);
      EXPECT_EQ(v.status, 0) << name << ": " << v.err;
      EXPECT_EQ(v.out, "signature valid\n") << name;
    }
    // Under another identifier the signature does not verify.
    RunResult other = tool({"sm2", "verify", "-k", "pub.pem", "-s", "ours.der", "-i", "msg", "--gmt-id"});
    EXPECT_EQ(other.status, 1) << size;
  }
}

// A held key signs 100 kB; the tool checks the signature with the key's
// public half alone, as anyone holding it would.
TEST_F(Sm2Cli, HeldKeySignatureOfALongMessageVerifiesWithThePublicKey) {
  ASSERT_EQ(tool({"km", "keygen", "longsigner", "--format", "pem", "-o", "signer.pem"}).status, 0);
  write_file("msg", pseudo_random(100 * 1024, 3));
  RunResult sign = tool({"km", "sign", "longsigner", "-i", "msg", "--format", "der", "-o", "msg.der"});
  ASSERT_EQ(sign.status, 0) << sign.err;
  RunResult v = tool({"sm2", "verify", "-k", "signer.pem", "-s", "msg.der", "-i", "msg"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(openssl_verify("signer.pem", "msg", "msg.der").status, 0);
}

TEST_F(Sm2Cli, HexKeysReadTheKeyOpensslPrints) {
  openssl_keys();
  std::string text = openssl({"pkey", "-in", "priv.pem", "-text", "-noout"}).out;
  std::string priv_hex = text_field(text, "priv:"), pub_hex = text_field(text, "pub:");
  ASSERT_EQ(priv_hex.size(), 64u) << text;
  ASSERT_EQ(pub_hex.size(), 130u) << text;  // 04 || x || y
  write_file("priv.hex", priv_hex + "\n");
  write_file("pub.hex", pub_hex.substr(2) + "\n");
  write_file("msg", "hex keys");

  // A bare private key: the tool derives the public key the library needs.
  ASSERT_EQ(tool({"sm2", "sign", "-k", "priv.hex", "-i", "msg", "--format", "der", "-o", "sig.der"}).status, 0);
  EXPECT_EQ(openssl_verify("pub.pem", "msg", "sig.der").status, 0);
  EXPECT_EQ(tool({"sm2", "verify", "-k", "pub.hex", "-s", "sig.der", "-i", "msg"}).status, 0);

  // A pair, as `sm2 keygen` writes hex: the private key line, then the public.
  write_file("pair.hex", priv_hex + "\n" + pub_hex.substr(2) + "\n");
  ASSERT_EQ(tool({"sm2", "sign", "-k", "pair.hex", "-i", "msg", "--format", "der", "-o", "sig2.der"}).status, 0);
  EXPECT_EQ(openssl_verify("pub.pem", "msg", "sig2.der").status, 0);
  std::string wrong_pub = pub_hex.substr(2);
  wrong_pub[10] = wrong_pub[10] == '0' ? '1' : '0';
  write_file("mismatch.hex", priv_hex + "\n" + wrong_pub + "\n");
  RunResult r = tool({"sm2", "sign", "-k", "mismatch.hex", "-i", "msg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorlu-tee: key file 'mismatch.hex': the public key does not belong to the private key\n");
}

// A PEM or DER private key may carry any point as its public key; the tool
// takes only a key whose public key is its own, as OpenSSL's check does.
TEST_F(CliTest, PrivateKeyFileWithAnotherPublicKeyIsRefused) {
  // A SEC 1 key whose public point is not d * G.
  write_file("mismatch.pem",
             "-----BEGIN EC PRIVATE KEY-----\n"
             "MHcCAQEEIJaKVuk58h3s3tRJzcxLenEGUY92PA1n2WECJlqMAuonoAoGCCqBHM9V\n"
             "AYItoUQDQgAEL/ttoGT/Y1exztIqcn+CRaHwNyMyvYGROrpxh/X1PvpxYVM24g7W\n"
             "FyW/DX5ZODfWW3u0uWhNWSltgSjlEk5uiA==\n"
             "-----END EC PRIVATE KEY-----\n");
  const RunResult check = openssl({"ec", "-in", "mismatch.pem", "-check", "-noout"});
  ASSERT_NE((check.out + check.err).find("EC Key Invalid!"), std::string::npos) << "OpenSSL takes the pair";
  ASSERT_EQ(openssl({"ec", "-in", "mismatch.pem", "-outform", "DER", "-out", "mismatch.der"}).status, 0);
  write_file("msg", "mismatched pair");
  for (const char *file : {"mismatch.pem", "mismatch.der"}) {
    RunResult r = tool({"sm2", "sign", "-k", file, "-i", "msg"});
    EXPECT_EQ(r.status, 2) << file;
    EXPECT_EQ(r.err,
              std::string("vorlu-tee: key file '") + file + "': the public key does not belong to the private key\n");
  }
}

TEST_F(CliTest, KeygenHexWritesThePrivateThenThePublicKey) {
  RunResult r = tool({"sm2", "keygen"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.size(), 64u + 1 + 128 + 1);
  EXPECT_EQ(r.out[64], '\n');
  EXPECT_EQ(r.out.find_first_not_of("0123456789abcdef\n"), std::string::npos);
  write_file("key.hex", r.out);
  write_file("msg", "message");
  ASSERT_EQ(tool({"sm2", "sign", "-k", "key.hex", "-i", "msg", "-o", "sig.hex"}).status, 0);
  EXPECT_EQ(tool({"sm2", "verify", "-k", "key.hex", "-s", "sig.hex", "-i", "msg"}).status, 0);
}

TEST_F(Sm2Cli, KeygenDerKeysAreOneOpensslKeyPair) {
  ASSERT_EQ(tool({"sm2", "keygen", "--format", "der", "-o", "priv.der", "--pubout", "pub.der"}).status, 0);
  RunResult derived =
      openssl({"pkey", "-inform", "DER", "-in", "priv.der", "-pubout", "-outform", "DER", "-out", "derived.der"});
  ASSERT_EQ(derived.status, 0) << derived.err;
  EXPECT_EQ(read_file("derived.der"), read_file("pub.der"));
  std::string text = openssl({"pkey", "-inform", "DER", "-in", "priv.der", "-text", "-noout"}).out;
  EXPECT_NE(text.find("ASN1 OID: SM2"), std::string::npos) << text;
}

TEST_F(Sm2Cli, CiphertextsTravelBothWaysWithOpenssl) {
  openssl_keys();
  for (size_t size : {1u, 100u, 4000u}) {
    std::string plain = pseudo_random(size, 11);
    write_file("plain", plain);
    ASSERT_EQ(openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", "pub.pem", "-in", "plain", "-out", "ct.der"}).status,
              0);
    RunResult ours = tool({"sm2", "decrypt", "-k", "priv.pem", "--inform", "der", "-i", "ct.der", "-o", "back"});
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(read_file("back"), plain) << "size " << size;

    ours = tool({"sm2", "encrypt", "-k", "pub.pem", "--format", "der", "-i", "plain", "-o", "ct2.der"});
    ASSERT_EQ(ours.status, 0) << ours.err;
    RunResult theirs = openssl({"pkeyutl", "-decrypt", "-inkey", "priv.pem", "-in", "ct2.der", "-out", "back2"});
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    EXPECT_EQ(read_file("back2"), plain) << "size " << size;
  }
}

TEST_F(CliTest, Sm4EqualsOpensslEnc) {
  struct Case {
    const char *mode;
    size_t size;
  };
  const Case cases[] = {{"cbc", 0},    {"cbc", 1},    {"cbc", 15},   {"cbc", 16},       {"cbc", 4095},
                        {"cbc", 4096}, {"cbc", 4097}, {"cbc", 8192}, {"cbc", 5u << 20}, {"ecb", 0},
                        {"ecb", 17},   {"ecb", 4096}, {"ecb", 12345}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.size));
    write_file("plain", pseudo_random(c.size, static_cast<unsigned>(c.size) + 1));
    std::vector<std::string> ours{"sm4", "encrypt", "--mode", c.mode, "--key", sm4_key, "-i", "plain", "-o", "ct"};
    std::vector<std::string> theirs{"enc",    std::string("-sm4-") + c.mode, "-K", sm4_key, "-in", "plain", "-out",
                                    "ct.ossl"};
    if (std::string(c.mode) == "cbc") {
      ours.insert(ours.end(), {"--iv", sm4_iv});
      theirs.insert(theirs.end(), {"-iv", sm4_iv});
    }
    RunResult r = tool(ours);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(openssl(theirs).status, 0);
    EXPECT_TRUE(read_file("ct") == read_file("ct.ossl"));

    // OpenSSL's ciphertext decrypts with the tool to the plaintext.
    std::vector<std::string> back{"sm4", "decrypt", "--mode", c.mode, "--key", sm4_key, "-i", "ct.ossl", "-o", "back"};
    if (std::string(c.mode) == "cbc") back.insert(back.end(), {"--iv", sm4_iv});
    r = tool(back);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file("back") == read_file("plain"));
  }
}

TEST_F(CliTest, Sm4DecryptionIsRefusedWhereOpenSslRefusesIt) {
  // Wrong keys 00..00, 01..01, ... over a ciphertext of 1000 bytes, and the
  // right key over the ciphertext of 5000 bytes cut to 4096 and to 16 bytes:
  // `openssl enc -d` is the judge, whose output must be ours when it
  // accepts.
  write_file("plain", pseudo_random(1000, 3));
  write_file("long", pseudo_random(5000, 4));
  ASSERT_EQ(openssl({"enc", "-sm4-cbc", "-K", sm4_key, "-iv", sm4_iv, "-in", "plain", "-out", "ct"}).status, 0);
  ASSERT_EQ(openssl({"enc", "-sm4-cbc", "-K", sm4_key, "-iv", sm4_iv, "-in", "long", "-out", "long.ct"}).status, 0);
  const std::string long_ct = read_file("long.ct");
  write_file("cut4096.ct", long_ct.substr(0, 4096));
  write_file("cut16.ct", long_ct.substr(0, 16));
  struct Case {
    std::string key, input;
  };
  std::vector<Case> cases{{sm4_key, "cut4096.ct"}, {sm4_key, "cut16.ct"}};
  for (int i = 0; i < 24; ++i) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", i);
    std::string wrong;
    for (int j = 0; j < 16; ++j) wrong += byte;
    cases.push_back({wrong, "ct"});
  }
  int refused = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key + " " + c.input);
    std::filesystem::remove(path("back"));
    const bool openssl_accepts =
        openssl({"enc", "-d", "-sm4-cbc", "-K", c.key, "-iv", sm4_iv, "-in", c.input, "-out", "back.ossl"}).status == 0;
    RunResult r = tool({"sm4", "decrypt", "--key", c.key, "--iv", sm4_iv, "-i", c.input, "-o", "back"});
    if (openssl_accepts) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read_file("back") == read_file("back.ossl"));
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(last_line(r.err), "vorlu-tee: bad decrypt: wrong key or damaged ciphertext");
      EXPECT_FALSE(std::filesystem::exists(path("back")));  // no half-written output
      ++refused;
    }
  }
  EXPECT_GT(refused, 20);
}

TEST_F(Sm2Cli, BadInputGivesAClearMessage) {
  openssl_keys();
  write_file("msg", "message");
  write_file("corrupt.sig", std::string("\x30\x45\x02\x21\x00garbage", 10));
  write_file("short.ct", std::string(96, '\x01'));
  write_file("odd.ct", std::string(20, '\x01'));
  struct Case {
    std::vector<std::string> args;
    const char *line;
  };
  const Case cases[] = {
      {{"sm2", "sign", "-k", "missing.pem", "-i", "msg"},
       "vorlu-tee: cannot open 'missing.pem': No such file or directory"},
      {{"sm2", "sign", "-k", "pub.pem", "-i", "msg"}, "vorlu-tee: key file 'pub.pem': holds no private key"},
      {{"sm2", "verify", "-k", "pub.pem", "-s", "corrupt.sig", "-i", "msg"},
       "vorlu-tee: signature file 'corrupt.sig': not a signature (expected DER or hex)"},
      {{"sm2", "verify", "-k", "pub.pem", "-s", "msg", "-i", "msg"},
       "vorlu-tee: signature file 'msg': not a signature (expected DER or hex)"},
      {{"sm2", "sign", "-k", "priv.pem", "-i", "msg", "--id-hex", std::string(2 * 8192, 'a')},
       "vorlu-tee: sm2 sign: identifiers are 0 to 8191 bytes; this one is 8192"},
      {{"sm2", "verify", "-k", "pub.pem", "-s", "msg", "-i", "msg", "--id", "a", "--id-hex", "61"},
       "vorlu-tee: sm2 verify: --id excludes --id-hex; see 'vorlu-tee sm2 verify --help'"},
      {{"sm2", "sign", "-k", "priv.pem", "-i", "msg", "--id-hex", "6"},
       "vorlu-tee: sm2 sign: --id-hex: not a hex string (odd number of digits)"},
      {{"sm2", "decrypt", "-k", "priv.pem", "-i", "short.ct"},
       "vorlu-tee: sm2 decrypt: VT_ERR_SM2_CIPHERTEXT_TOO_SHORT (0xff030002)"},
      {{"sm4", "encrypt", "--key", "0011223344556677", "--iv", sm4_iv, "-i", "msg"},
       "vorlu-tee: --key: must be 16 bytes (32 hex digits), not 8"},
      {{"sm4", "encrypt", "--key", "0123456789abcdeffedcba987654321g", "--iv", sm4_iv, "-i", "msg"},
       "vorlu-tee: --key: not a hex string (bad character at offset 31)"},
      {{"sm4", "encrypt", "--key", sm4_key, "--iv", "123", "-i", "msg"},
       "vorlu-tee: --iv: not a hex string (odd number of digits)"},
      {{"sm4", "encrypt", "--key", sm4_key, "-i", "msg"},
       "vorlu-tee: sm4 encrypt: CBC mode needs --iv, --iv-file or VORLU_TEE_SM4_IV"},
      {{"sm4", "decrypt", "--key", sm4_key, "--iv", sm4_iv, "-i", "odd.ct"},
       "vorlu-tee: sm4 decrypt: the input is not a whole number of 16-byte blocks"},
  };
  for (const Case &c : cases) {
    RunResult r = tool(c.args);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(last_line(r.err), c.line);
  }
}

TEST_F(CliTest, SecureObjectsStoreFetchUpdateDelete) {
  write_file("first", "first content");
  write_file("second", pseudo_random(4096, 5));
  ASSERT_EQ(tool({"store", "obj", "-i", "first"}).status, 0);
  EXPECT_EQ(tool({"fetch", "obj"}).out, "first content");

  RunResult again = tool({"store", "obj", "-i", "second"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(last_line(again.err),
            "vorlu-tee: store 'obj': the name is taken by an existing object; to replace its content: vorlu-tee "
            "update 'obj'");
  EXPECT_EQ(tool({"fetch", "obj"}).out, "first content");  // nothing was overwritten

  ASSERT_EQ(tool({"update", "obj"}, "second").status, 0);
  ASSERT_EQ(tool({"fetch", "obj", "-o", "got"}).status, 0);
  EXPECT_TRUE(read_file("got") == read_file("second"));

  ASSERT_EQ(tool({"delete", "obj"}).status, 0);
  RunResult gone = tool({"fetch", "obj", "-o", "gone"});
  EXPECT_EQ(gone.status, 2);
  EXPECT_EQ(last_line(gone.err), "vorlu-tee: fetch 'obj': TEE_ERROR_ITEM_NOT_FOUND (0xffff0008)");
  EXPECT_FALSE(std::filesystem::exists(path("gone")));
}

TEST_F(Sm2Cli, HeldKeySignatureVerifiesWithOpenssl) {
  ASSERT_EQ(tool({"km", "keygen", "signer", "--format", "pem", "-o", "pub.pem"}).status, 0);
  write_file("msg", pseudo_random(10000, 9));  // held keys take messages over 4096 bytes
  ASSERT_EQ(tool({"km", "sign", "signer", "-i", "msg", "--format", "der", "-o", "sig.der"}).status, 0);
  EXPECT_EQ(openssl_verify("pub.pem", "msg", "sig.der").status, 0);

  RunResult good = tool({"km", "verify", "signer", "-s", "sig.der", "-i", "msg"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "signature valid\n");
  write_file("other", "not the signed message");
  RunResult bad = tool({"km", "verify", "signer", "-s", "sig.der", "-i", "other"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(last_line(bad.err), "vorlu-tee: km verify 'signer': signature does not verify");
}

TEST_F(CliTest, RandomWritesHexOrRawBytes) {
  RunResult a = tool({"random", "32"}), b = tool({"random", "32"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(a.out.size(), 65u);
  EXPECT_EQ(a.out.find_first_not_of("0123456789abcdef"), 64u);
  EXPECT_NE(a.out, b.out);
  ASSERT_EQ(tool({"random", "4096", "--format", "raw", "-o", "bytes"}).status, 0);
  EXPECT_EQ(read_file("bytes").size(), 4096u);
}

TEST_F(CliTest, RandomCountIsADecimalNumberFrom0To1GiB) {
  // The counts taken, first: a tool that takes any number would run the
  // refused ones below for as long as they say.
  RunResult none = tool({"random", "0"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "\n");
  ASSERT_EQ(tool({"random", "0", "--format", "raw", "-o", "bytes"}).status, 0);
  EXPECT_EQ(read_file("bytes").size(), 0u);
  std::filesystem::remove(path("bytes"));
  RunResult five = tool({"random", "0005"});
  EXPECT_EQ(five.status, 0) << five.err;
  EXPECT_EQ(five.out.size(), 11u);
  const std::string rule = "vorlu-tee: random: N must be a whole number from 0 to 1073741824, not ";
  const std::pair<const char *, std::string> refused[] = {
      {"-5", "'-5'"},
      {"-1", "'-1'"},
      {"+5", "'+5'"},
      {"1e3", "'1e3'"},
      {"0x10", "'0x10'"},
      {" 5", "' 5'"},
      {"", "''"},
      {"1073741825", "1073741825"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616"},
      {"99999999999999999999999", "99999999999999999999999"},
  };
  for (const auto &[count, shown] : refused) {
    RunResult r = tool({"random", count, "-o", "bytes"});
    EXPECT_EQ(r.status, 2) << count;
    EXPECT_EQ(last_line(r.err), rule + shown) << count;
    EXPECT_FALSE(std::filesystem::exists(path("bytes"))) << count;
  }
}

TEST_F(CliTest, DemoRunsEveryOperation) {
  RunResult r = tool({"demo"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(last_line(r.out), "demo complete: every operation succeeded");
  for (const char *step :
       {"random", "sm2 keygen", "sm2 sign", "sm2 verify", "sm2 encrypt", "sm2 decrypt", "sm3", "sm4 cbc", "store",
        "fetch", "update", "delete", "km keygen", "km sign", "km verify", "km delete"})
    EXPECT_NE(r.out.find(std::string(". ") + step + " "), std::string::npos) << step;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos);
}

TEST_F(CliTest, EveryCommandHasHelp) {
  const std::vector<std::vector<std::string>> commands = {{},
                                                          {"random"},
                                                          {"sm2"},
                                                          {"sm2", "keygen"},
                                                          {"sm2", "sign"},
                                                          {"sm2", "verify"},
                                                          {"sm2", "encrypt"},
                                                          {"sm2", "decrypt"},
                                                          {"sm2", "pubkey"},
                                                          {"sm3"},
                                                          {"sm4"},
                                                          {"sm4", "encrypt"},
                                                          {"sm4", "decrypt"},
                                                          {"store"},
                                                          {"fetch"},
                                                          {"update"},
                                                          {"delete"},
                                                          {"km"},
                                                          {"km", "keygen"},
                                                          {"km", "sign"},
                                                          {"km", "verify"},
                                                          {"km", "pubkey"},
                                                          {"km", "delete"},
                                                          {"list"},
                                                          {"demo"}};
  for (std::vector<std::string> args : commands) {
    args.push_back("--help");
    RunResult r = tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: "), std::string::npos) << args.front();
  }
}

}  // namespace
