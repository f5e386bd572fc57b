// The login methods of TEEC_OpenSession and the client identity a TA sees
// for each (TEE_PROPSET_CURRENT_CLIENT "gpd.client.identity"): the public
// login's nil UUID, and for TEEC_LOGIN_USER a name-based UUID that stands
// for the program the daemon verified.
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

TEST(ClientLogin, NameBasedUuidsAreVersion5AsPublished) {
  // RFC 4122's DNS namespace; the UUIDs Python's uuid.uuid5 gives.
  const uint8_t dns[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                           0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  uint8_t out[16];
  ASSERT_TRUE(teesimd::client_login_name_uuid(dns, "python.org", out));
  EXPECT_EQ(teesim_test::uuid_text(out), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  ASSERT_TRUE(teesimd::client_login_name_uuid(dns, "www.example.com", out));
  EXPECT_EQ(teesim_test::uuid_text(out), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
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

TEST(ClientLogin, UserSessionsSeeAVersion5UuidOfTheirProgram) {
  session first(kMultiTa, nullptr, TEEC_LOGIN_USER);
  session second(kMultiTa, nullptr, TEEC_LOGIN_USER);
  ASSERT_TRUE(first.open()) << std::hex << first.open_result();
  ASSERT_TRUE(second.open()) << std::hex << second.open_result();
  uint32_t login = 0;
  std::string uuid, again, text;
  ASSERT_EQ(first.identity(&login, &uuid, &text), TEEC_SUCCESS);
  EXPECT_EQ(login, 1u);  // TEE_LOGIN_USER
  EXPECT_EQ(text, "1:" + uuid);
  EXPECT_EQ(uuid[14], '5') << uuid;                                          // version 5
  EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;  // RFC 4122 variant
  ASSERT_EQ(second.identity(&login, &again, &text), TEEC_SUCCESS);
  EXPECT_EQ(again, uuid) << "one program, one identity";

  // Another program has another identity; the same program run again has
  // the same; the same bytes at another path are another program.
  const std::string probe = run_probe(TEESIM_LOGIN_PROBE);
  ASSERT_EQ(probe.substr(0, 2), "1 ") << probe;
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
  ASSERT_EQ(copied.substr(0, 2), "1 ") << copied;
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
