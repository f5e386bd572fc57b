// Two streams of the tool joined by a pipe, with one of them holding
// crypto_engine (which serves one stream at a time): the other says why it
// cannot run instead of failing with a bare TEEC_ERROR_BUSY, and at once
// where waiting could not help.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

const std::string sm4_key = "0123456789abcdeffedcba9876543210";
const std::string sm4_iv = "000102030405060708090a0b0c0d0e0f";
const std::string held_line =
    "vorlu-tee: %s: crypto_engine is busy: the program at the other end of the pipe holds it for a stream, and it "
    "serves one stream at a time; put a temporary file between the two commands instead of a pipe\n";

std::string held_for(const std::string &what) {
  std::string line = held_line;
  return line.replace(line.find("%s"), 2, what);
}

struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) read_end = ends[0], write_end = ends[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

class StreamPipes : public CliTest {
 protected:
  void TearDown() override {
    unsetenv("VORLU_TEE_BUSY_WAIT_MS");
    CliTest::TearDown();
  }
  // Waits until a stream of the tool has marked the pipe that fd is one end
  // of, which it does once it holds crypto_engine; false if pid ends first.
  // Bounded in tries, not in time: a loaded machine only makes it slower.
  static bool wait_for_mark(int fd, pid_t pid) {
    for (int tries = 0; tries < 200000; ++tries) {
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
      ::flock(fd, LOCK_UN);
      if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
      ::usleep(1000);
    }
    return false;
  }
  // The tool with args on in_fd, its output to out_fd, or to the scratch
  // file <name>.out when out_fd is -1; standard error to <name>.err.
  pid_t start(const std::vector<std::string> &args, int in_fd, const std::string &name, int out_fd = -1) {
    const int file =
        out_fd < 0 ? ::open(path(name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    const pid_t pid = start_tool_on(args, in_fd, out_fd < 0 ? file : out_fd, name + ".err");
    if (file >= 0) ::close(file);
    return pid;
  }
  // The SM3 digest of a scratch file as `openssl dgst -sm3` gives it.
  std::string sm3_hex(const std::string &name) const {
    const std::string line = openssl({"dgst", "-sm3", name}).out;
    const size_t at = line.find("= ");
    return at == std::string::npos ? "" : line.substr(at + 2, 64);
  }
  // Waits until pid sleeps reading a pipe, as its kernel wait channel shows;
  // false if it ends first or never does so. Bounded in tries.
  static bool wait_until_reading_a_pipe(pid_t pid) {
    for (int tries = 0; tries < 200000; ++tries) {
      std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
      std::string where;
      wchan >> where;
      if (where.find("pipe_read") != std::string::npos) return true;
      if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
      ::usleep(1000);
    }
    return false;
  }
  static std::vector<std::string> sm4(const std::string &direction) {
    return {"sm4", direction, "--key", sm4_key, "--iv", sm4_iv};
  }
};

// The longest wait the library takes (a day): a stream that waited instead of
// giving up would outlast the suite's time limit.
constexpr const char *endless_wait = "86400000";

// sm4 encrypt | sm3, the digest holding crypto_engine (given input by this
// test, as by a writer that streamed something before, like the first file
// of `vorlu-tee sm3 a b | ...`) while it waits for more: the encryption could
// never get the TA, and says so at once in one line of its own.
TEST_F(StreamPipes, WriterIntoAStreamThatHoldsTheTaSaysSoAtOnce) {
  write_file("plain", pseudo_random(10000, 3));
  setenv("VORLU_TEE_BUSY_WAIT_MS", endless_wait, 1);
  Pipe link;
  ASSERT_GE(link.read_end, 0);
  const pid_t reader = start({"sm3"}, link.read_end, "reader");
  ASSERT_GT(reader, 0);
  link.close_read();
  const std::string earlier = pseudo_random(2 * 4096, 5);  // a piece, and the next that shows it is not the last
  ASSERT_EQ(::write(link.write_end, earlier.data(), earlier.size()), static_cast<ssize_t>(earlier.size()));
  ASSERT_TRUE(wait_for_mark(link.write_end, reader)) << read_file("reader.err");

  const int plain = ::open(path("plain").c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t writer = start(sm4("encrypt"), plain, "writer", link.write_end);
  ::close(plain);
  ASSERT_GT(writer, 0);
  EXPECT_EQ(wait_exit(writer), 2);
  EXPECT_EQ(read_file("writer.err"), held_for("sm4 encrypt"));
  link.close_write();
  EXPECT_EQ(wait_exit(reader), 0) << read_file("reader.err");
  write_file("earlier", earlier);
  EXPECT_EQ(read_file("reader.out"), "SM3(stdin)= " + sm3_hex("earlier") + "\n");
}

// sm4 encrypt | sm3, the encryption holding crypto_engine with 200 kB to
// write: once the pipe is full it cannot go on, and the digest, which could
// never get the TA, says so at once.
TEST_F(StreamPipes, ReaderOfAStreamBlockedOnAFullPipeSaysSoAtOnce) {
  write_file("plain", pseudo_random(200000, 4));
  setenv("VORLU_TEE_BUSY_WAIT_MS", endless_wait, 1);
  Pipe link;
  ASSERT_GE(link.read_end, 0);
  // 64 KiB whatever the page size, well below what the writer has to write.
  const int capacity = ::fcntl(link.read_end, F_SETPIPE_SZ, 65536);
  ASSERT_EQ(capacity, 65536);
  const int plain = ::open(path("plain").c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t writer = start(sm4("encrypt"), plain, "writer", link.write_end);
  ::close(plain);
  ASSERT_GT(writer, 0);
  link.close_write();
  ASSERT_TRUE(wait_for_mark(link.read_end, writer)) << read_file("writer.err");
  int queued = 0;
  for (int tries = 0; tries < 200000 && queued < capacity; ++tries) {
    ASSERT_EQ(::ioctl(link.read_end, FIONREAD, &queued), 0);
    ::usleep(1000);
  }
  ASSERT_EQ(queued, capacity);

  const pid_t digest = start({"sm3"}, link.read_end, "digest");
  ASSERT_GT(digest, 0);
  EXPECT_EQ(wait_exit(digest), 2);
  EXPECT_EQ(read_file("digest.err"), held_for("sm3 stdin") + "vorlu-tee: sm3: some inputs could not be hashed\n");
  link.close_read();
  EXPECT_NE(wait_exit(writer), 0);  // its output has no reader left
}

// sm4 encrypt | sm3, the encryption holding crypto_engine while its own
// input stays open: the digest waits as the library does (the writer might
// have finished), and when the wait fails it names the writer's stream.
TEST_F(StreamPipes, ReaderOfAStreamThatHoldsTheTaWaitsThenSaysWhy) {
  setenv("VORLU_TEE_BUSY_WAIT_MS", "200", 1);
  Pipe feed, link;
  ASSERT_GE(feed.read_end, 0);
  ASSERT_GE(link.read_end, 0);
  const pid_t writer = start(sm4("encrypt"), feed.read_end, "writer", link.write_end);
  ASSERT_GT(writer, 0);
  feed.close_read();
  link.close_write();
  // Three pieces: the encryption writes two (8 kB, far from filling the
  // pipe) and waits for a fourth, holding crypto_engine.
  const std::string plain = pseudo_random(3 * 4096, 6);
  ASSERT_EQ(::write(feed.write_end, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
  ASSERT_TRUE(wait_for_mark(link.read_end, writer)) << read_file("writer.err");

  const pid_t digest = start({"sm3"}, link.read_end, "digest");
  ASSERT_GT(digest, 0);
  EXPECT_EQ(wait_exit(digest), 2);
  // sm3 then sums up its inputs in a line of its own.
  EXPECT_EQ(read_file("digest.err"), held_for("sm3 stdin") + "vorlu-tee: sm3: some inputs could not be hashed\n");
  EXPECT_EQ(read_file("digest.out"), "");
  link.close_read();
  feed.close_write();
  EXPECT_NE(wait_exit(writer), 0);  // its output has no reader left
}

// A stream held by a program on another pipe is no reason to give up at
// once: the stream in a pipe waits as the library does, and a failed wait
// (the only way to this line) does not blame its pipe.
TEST_F(StreamPipes, StreamHeldElsewhereIsWaitedFor) {
  setenv("VORLU_TEE_BUSY_WAIT_MS", "200", 1);
  Pipe elsewhere, feed;
  ASSERT_GE(elsewhere.read_end, 0);
  ASSERT_GE(feed.read_end, 0);
  const pid_t holder = start(sm4("encrypt"), elsewhere.read_end, "holder");
  ASSERT_GT(holder, 0);
  elsewhere.close_read();
  const std::string plain = pseudo_random(2 * 4096, 7);
  ASSERT_EQ(::write(elsewhere.write_end, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
  ASSERT_TRUE(wait_for_mark(elsewhere.write_end, holder)) << read_file("holder.err");

  const pid_t digest = start({"sm3"}, feed.read_end, "digest");
  ASSERT_GT(digest, 0);
  feed.close_read();
  ASSERT_EQ(::write(feed.write_end, "abc", 3), 3);
  feed.close_write();
  EXPECT_EQ(wait_exit(digest), 2);
  EXPECT_EQ(read_file("digest.err"),
            "vorlu-tee: sm3 stdin: TEEC_ERROR_BUSY (0xffff000d); another program held crypto_engine for the whole "
            "wait (it serves one stream at a time; VORLU_TEE_BUSY_WAIT_MS sets the wait in milliseconds)\n"
            "vorlu-tee: sm3: some inputs could not be hashed\n");
  elsewhere.close_write();
  EXPECT_EQ(wait_exit(holder), 0) << read_file("holder.err");
  EXPECT_EQ(read_file("holder.out").size(), plain.size() + 16);
}

// With crypto_engine free, a stream in a pipe runs as usual.
TEST_F(StreamPipes, StreamsInAPipeRunWhenTheTaIsFree) {
  setenv("VORLU_TEE_BUSY_WAIT_MS", "0", 1);
  Pipe feed;
  ASSERT_GE(feed.read_end, 0);
  const pid_t digest = start({"sm3"}, feed.read_end, "digest");
  ASSERT_GT(digest, 0);
  feed.close_read();
  ASSERT_EQ(::write(feed.write_end, "abc", 3), 3);
  feed.close_write();
  EXPECT_EQ(wait_exit(digest), 0) << read_file("digest.err");
  EXPECT_EQ(read_file("digest.out"), "SM3(stdin)= 66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0\n");
}

// vorlu-tee random 16 | vorlu-tee sm3: the digest takes crypto_engine only
// once it has input, so the program writing into its pipe gets the TA first
// even when the digest started before it.
TEST_F(StreamPipes, StreamWaitingForInputLeavesTheTaFree) {
  setenv("VORLU_TEE_BUSY_WAIT_MS", "0", 1);  // a busy TA fails at once
  Pipe feed;
  ASSERT_GE(feed.read_end, 0);
  const pid_t digest = start({"sm3"}, feed.read_end, "digest");
  ASSERT_GT(digest, 0);
  feed.close_read();
  ASSERT_TRUE(wait_until_reading_a_pipe(digest));
  RunResult random = tool({"random", "16"});
  EXPECT_EQ(random.status, 0) << random.err;
  ASSERT_EQ(::write(feed.write_end, random.out.data(), random.out.size()), static_cast<ssize_t>(random.out.size()));
  feed.close_write();
  EXPECT_EQ(wait_exit(digest), 0) << read_file("digest.err");
  write_file("random", random.out);
  EXPECT_EQ(read_file("digest.out"), "SM3(stdin)= " + sm3_hex("random") + "\n");
}

}  // namespace
