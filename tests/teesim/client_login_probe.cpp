// Run by client_login_test, under its daemon: opens a TEEC_LOGIN_USER
// session to the test TA and prints the client identity the TA sees, as
// "<login> <uuid>".
#include <stdio.h>

#include <string>

#include "test_support.h"

int main() {
  teesim_test::session s(teesim_test::kMultiTa, nullptr, TEEC_LOGIN_USER);
  if (!s.open()) return 3;
  uint32_t login = 0;
  std::string uuid, text;
  if (s.identity(&login, &uuid, &text) != TEEC_SUCCESS) return 4;
  printf("%u %s\n", login, uuid.c_str());
  return 0;
}
