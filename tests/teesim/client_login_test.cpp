// The login methods of TEEC_OpenSession and the client identity a TA sees
// for each (TEE_PROPSET_CURRENT_CLIENT "gpd.client.identity"): the public
// login's nil UUID, and for TEEC_LOGIN_USER the application-user login with
// the UUID of the fingerprint of the program the daemon verified.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "client_login.h"
#include "test_support.h"

namespace {

using teesim_test::kMultiTa;
using teesim_test::session;

// What the probe program at path prints: "<login> <uuid>", or "" when it fails.
std::string run_probe(const std::string &path) {
  FILE *p = popen(path.c_str(), "r");
  if (p == nullptr) return "";
  char line[128] = {};
  const bool got = fgets(line, sizeof line, p) != nullptr;
  const int status = pclose(p);
  std::string out = got && status == 0 ? line : "";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The path of this test program, as the daemon reads it.
std::string own_path() {
  char buf[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

TEST(ClientLogin, FingerprintUuidsAreSm3AsVersion8) {
  // GB/T 32905's first vector: SM3("abc") = 66c7f0f4 62eeedd9 d1f2d46b
  // dc10e4e2 ..., with the version and variant bits set.
  uint8_t out[16];
  ASSERT_TRUE(teesimd::client_login_fingerprint_uuid("abc", out));
  EXPECT_EQ(teesim_test::uuid_text(out), "66c7f0f4-62ee-8dd9-91f2-d46bdc10e4e2");
}

TEST(ClientLogin, PublicSessionsSeeThePublicLoginAndTheNilUuid) {
  session s(kMultiTa, nullptr, TEEC_LOGIN_PUBLIC);
  ASSERT_TRUE(s.open()) << std::hex << s.open_result();
  uint32_t login = 99;
  std::string uuid, text;
  ASSERT_EQ(s.identity(&login, &uuid, &text), TEEC_SUCCESS);
  EXPECT_EQ(login, 0u);  // TEE_LOGIN_PUBLIC
  EXPECT_EQ(uuid, "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(text, "0:" + uuid);
}

TEST(ClientLogin, UserSessionsSeeTheFingerprintOfTheirProgram) {
  session first(kMultiTa, nullptr, TEEC_LOGIN_USER);
  session second(kMultiTa, nullptr, TEEC_LOGIN_USER);
  ASSERT_TRUE(first.open()) << std::hex << first.open_result();
  ASSERT_TRUE(second.open()) << std::hex << second.open_result();
  uint32_t login = 0;
  std::string uuid, again, text;
  ASSERT_EQ(first.identity(&login, &uuid, &text), TEEC_SUCCESS);
  EXPECT_EQ(login, 5u);  // TEE_LOGIN_APPLICATION_USER
  EXPECT_EQ(text, "5:" + uuid);
  uint8_t expected[16];
  ASSERT_TRUE(teesimd::client_login_fingerprint_uuid(own_path(), expected));
  EXPECT_EQ(uuid, teesim_test::uuid_text(expected));
  ASSERT_EQ(second.identity(&login, &again, &text), TEEC_SUCCESS);
  EXPECT_EQ(again, uuid) << "one program, one identity";

  // Another program has another identity; the same program run again has
  // the same; the same bytes at another path are another program.
  const std::string probe = run_probe(TEESIM_LOGIN_PROBE);
  ASSERT_EQ(probe.substr(0, 2), "5 ") << probe;
  EXPECT_NE(probe.substr(2), uuid);
  EXPECT_EQ(run_probe(TEESIM_LOGIN_PROBE), probe);
  char dir[] = "/tmp/teesim-login-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string copy = std::string(dir) + "/probe-copy";
  {
    std::ifstream in(TEESIM_LOGIN_PROBE, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
  const std::string copied = run_probe(copy);
  unlink(copy.c_str());
  rmdir(dir);
  ASSERT_EQ(copied.substr(0, 2), "5 ") << copied;
  EXPECT_NE(copied, probe);
}

TEST(ClientLogin, GroupAndApplicationLoginsAreNotSupported) {
  const uint32_t logins[] = {TEEC_LOGIN_GROUP, TEEC_LOGIN_APPLICATION, TEEC_LOGIN_USER_APPLICATION,
                             TEEC_LOGIN_GROUP_APPLICATION, 0x12345678u};
  for (uint32_t login : logins) {
    session s(kMultiTa, nullptr, login);
    EXPECT_FALSE(s.open()) << login;
    EXPECT_EQ(s.open_result(), TEEC_ERROR_NOT_SUPPORTED) << login;
    EXPECT_EQ(s.open_origin(), TEEC_ORIGIN_TEE) << login;
  }
  // The refusals leave the TA serving other sessions.
  session s(kMultiTa, nullptr, TEEC_LOGIN_USER);
  EXPECT_TRUE(s.open());
}

}  // namespace
