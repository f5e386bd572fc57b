// What a client sends and gets back (a private key, a plaintext) leaves no
// copy behind it: not in libteec's memory once a call has returned, not in
// the TA process once the command has been answered, not in teesimd, while
// the client lives or after it has gone. A client process sends a secret of
// 256 random bytes in every way a request carries one (opening a session,
// an invocation through the socket, two through its area), each answered
// with it, and the memory of every process is searched for it.
//
// teesimd and its TA processes are not dumpable: only root reads their
// memory, so that part skips for anyone else. The client searches its own
// memory, which any user may.
//
// The needle is kept inverted in the searching process, so that it is found
// only where the secret itself lies; freed memory's bookkeeping overwrites
// the first bytes of a block, so the needle is a slice from the middle.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace teesim_test;

constexpr size_t kSecretSize = 256;
constexpr size_t kNeedleFrom = 96, kNeedleSize = 64;
struct inverted_secret {
  uint8_t bytes[kSecretSize];
};

// Places in pid's memory that hold the needle (the secret's slice, given
// inverted); -1 when that memory cannot be read.
long occurrences(pid_t pid, const inverted_secret &s) {
  return occurrences_in_memory(pid, s.bytes + kNeedleFrom, kNeedleSize);
}

// The same once pid has had time to finish what it was doing
// (test_support.h).
long occurrences_settled(pid_t pid, const inverted_secret &s) {
  return teesim_test::occurrences_settled(pid, s.bytes + kNeedleFrom, kNeedleSize);
}

// The client: sends the secret and gets it back, tells the test, waits for
// its word, wipes its own buffers, searches its own memory and reports what
// it found; then closes its session and ends.
[[noreturn]] void run_client(const inverted_secret &s, int told, int word) {
  auto *secret = static_cast<uint8_t *>(malloc(kSecretSize));
  auto *out = static_cast<uint8_t *>(malloc(kSecretSize));
  for (size_t i = 0; i < kSecretSize; ++i) secret[i] = static_cast<uint8_t>(~s.bytes[i]);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref = {secret, kSecretSize};
  op.params[1].tmpref = {out, kSecretSize};
  TEEC_Context ctx;
  TEEC_Session sess;
  bool ok = TEEC_InitializeContext(nullptr, &ctx) == TEEC_SUCCESS &&
            TEEC_OpenSession(&ctx, &sess, &kMultiTa, TEEC_LOGIN_PUBLIC, nullptr, &op, nullptr) == TEEC_SUCCESS;
  // The first invocation goes by the socket, the others by the area.
  for (int i = 0; ok && i < 3; ++i) {
    memset(out, 0, kSecretSize);
    ok =
        TEEC_InvokeCommand(&sess, ECHO_CMD_ECHO, &op, nullptr) == TEEC_SUCCESS && memcmp(out, secret, kSecretSize) == 0;
  }
  char c = ok ? 1 : 0;
  if (write(told, &c, 1) != 1 || read(word, &c, 1) != 1) _exit(1);
  explicit_bzero(secret, kSecretSize);
  explicit_bzero(out, kSecretSize);
  long found = ok ? occurrences(getpid(), s) : -2;
  if (write(told, &found, sizeof found) != sizeof found) _exit(1);
  TEEC_CloseSession(&sess);
  TEEC_FinalizeContext(&ctx);
  _exit(0);
}

// Mappings of an area's memory in the daemon: one per client with an area.
size_t area_mappings(long daemon) {
  std::ifstream maps("/proc/" + std::to_string(daemon) + "/maps");
  size_t n = 0;
  for (std::string line; std::getline(maps, line);) n += line.find("memfd:teesim-area") != std::string::npos;
  return n;
}

struct search {
  bool in_daemon;  // the daemon and its TA processes searched too
};

class SecretWipe : public ::testing::TestWithParam<search> {};

TEST_P(SecretWipe, NoCopyOfARequestOrAnswerStaysBehind) {
  const bool in_daemon = GetParam().in_daemon;
  const long daemon = daemon_pid();
  ASSERT_GT(daemon, 0);
  inverted_secret s;
  ASSERT_EQ(getrandom(s.bytes, sizeof s.bytes, 0), static_cast<ssize_t>(sizeof s.bytes));
  if (in_daemon && access(("/proc/" + std::to_string(daemon) + "/mem").c_str(), R_OK) != 0)
    GTEST_SKIP() << "needs CAP_SYS_PTRACE (root): teesimd is not dumpable, and only such a process reads its memory";
  int told[2], word[2];
  ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(word, O_CLOEXEC), 0);
  pid_t client = fork();
  if (client == 0) {
    close(told[0]);
    close(word[1]);
    run_client(s, told[1], word[0]);
  }
  ASSERT_GT(client, 0);
  close(told[1]);
  close(word[0]);
  char ok = 0;
  ASSERT_EQ(read(told[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1) << "the client's calls failed";

  // The client is there, its session open, every answer taken.
  if (in_daemon) {
    EXPECT_EQ(occurrences_settled(static_cast<pid_t>(daemon), s), 0) << "in teesimd while the client lives";
    for (long ta : children_of(daemon))
      EXPECT_EQ(occurrences_settled(static_cast<pid_t>(ta), s), 0) << "in TA process " << ta << " after its answers";
  }
  ASSERT_EQ(write(word[1], "", 1), 1);
  long in_client = -1;
  EXPECT_EQ(read(told[0], &in_client, sizeof in_client), static_cast<ssize_t>(sizeof in_client));
  EXPECT_EQ(in_client, 0) << "in the client's memory outside its own buffers";
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(told[0]);
  close(word[1]);

  // The client gone, and the daemon done with its connection.
  if (in_daemon) {
    EXPECT_TRUE(wait_until([&] { return area_mappings(daemon) == 0; })) << "the daemon kept the client's area";
    EXPECT_EQ(occurrences_settled(static_cast<pid_t>(daemon), s), 0) << "in teesimd after the client has gone";
  }
}

INSTANTIATE_TEST_SUITE_P(Where, SecretWipe, ::testing::Values(search{false}, search{true}),
                         [](const ::testing::TestParamInfo<search> &info) {
                           return std::string(info.param.in_daemon ? "ClientDaemonAndTa" : "Client");
                         });

}  // namespace
