// A socket that belongs to another user is refused plainly: the client is
// told whose it is and gets TEEC_ERROR_ACCESS_DENIED, not the
// TEEC_ERROR_ITEM_NOT_FOUND of a machine with no daemon. Taking another uid
// needs root; elsewhere the suite is skipped.

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <tee_client_api.h>

namespace {

constexpr uid_t kOtherUid = 65534;

class SocketOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    char tmpl[] = "/tmp/teesim-owner-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    path_ = dir_ + "/teesim.sock";
    ASSERT_EQ(setenv("TEESIM_SOCKET", path_.c_str(), 1), 0);
  }
  void TearDown() override {
    if (listener_ > 0) {
      kill(listener_, SIGKILL);
      waitpid(listener_, nullptr, 0);
    }
    if (!dir_.empty()) {
      unlink(path_.c_str());
      rmdir(dir_.c_str());
    }
  }

  // A process of uid `owner` listening on the socket with the given mode
  // (the directory must let that uid create it); returns once it listens.
  void listen_as(uid_t owner, mode_t mode) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    listener_ = fork();
    ASSERT_GE(listener_, 0);
    if (listener_ == 0) {
      close(ready[0]);
      if (setresgid(owner, owner, owner) != 0 || setresuid(owner, owner, owner) != 0) _exit(1);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
      if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || chmod(path_.c_str(), mode) != 0 ||
          listen(fd, 8) != 0)
        _exit(1);
      (void)!write(ready[1], "r", 1);
      for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the listener did not start";
    close(ready[0]);
  }

  std::string dir_, path_;
  pid_t listener_ = 0;
};

std::string expected_line(const std::string &path, unsigned owner, unsigned me) {
  return "libteec: the teesim socket " + path + " belongs to uid " + std::to_string(owner) + ", not to you (uid " +
         std::to_string(me) + "): start your own teesimd, or set TEESIM_SOCKET to your daemon's socket\n";
}

// Root reaches another user's open socket: the daemon's uid is not root's.
TEST_F(SocketOwner, AnotherUsersDaemonIsRefused) {
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  ASSERT_NO_FATAL_FAILURE(listen_as(kOtherUid, 0666));
  TEEC_Context ctx;
  testing::internal::CaptureStderr();
  TEEC_Result r = TEEC_InitializeContext(nullptr, &ctx);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_line(path_, kOtherUid, 0));
  EXPECT_EQ(r, TEEC_ERROR_ACCESS_DENIED);
  EXPECT_EQ(ctx.fd, -1);
}

// Another user meets root's socket of mode 0600: the kernel refuses the
// connection, and the client names the socket's owner.
TEST_F(SocketOwner, ASocketClosedToTheUserIsRefused) {
  ASSERT_NO_FATAL_FAILURE(listen_as(0, 0600));
  pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    if (setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 || setresuid(kOtherUid, kOtherUid, kOtherUid) != 0) _exit(10);
    testing::internal::CaptureStderr();
    TEEC_Context ctx;
    TEEC_Result r = TEEC_InitializeContext(nullptr, &ctx);
    std::string err = testing::internal::GetCapturedStderr();
    if (err != expected_line(path_, 0, kOtherUid)) _exit(11);
    _exit(r == TEEC_ERROR_ACCESS_DENIED ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become uid " << kOtherUid
                                    << ", 11: wrong stderr line, 12: wrong result";
}

// The user's own daemon is accepted (the check is not a refusal of all).
TEST_F(SocketOwner, TheUsersOwnSocketIsAccepted) {
  ASSERT_NO_FATAL_FAILURE(listen_as(0, 0600));
  TEEC_Context ctx;
  testing::internal::CaptureStderr();
  EXPECT_EQ(TEEC_InitializeContext(nullptr, &ctx), TEEC_SUCCESS);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  TEEC_FinalizeContext(&ctx);
}

}  // namespace
