// The area a client process gets for its invocations: whose requests travel
// there, what another process can do with its memory, and what the daemon
// does with whatever a hostile client writes into it.

#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel.h"
#include "test_support.h"
#include "wire.h"

namespace {

using namespace teesim_test;

// ECHO_CMD_CLIENT on s: the pid the TA was given for the request.
uint32_t pid_seen_by_ta(session &s) {
  char path[4096] = {}, storage[4096] = {};
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE);
  op.params[1].tmpref = {path, sizeof path};
  op.params[2].tmpref = {storage, sizeof storage};
  return s.invoke(ECHO_CMD_CLIENT, &op) == TEEC_SUCCESS ? op.params[0].value.a : 0;
}

// This process's descriptors whose target names the area's memory.
size_t area_descriptors() {
  size_t n = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = readlink(link, target, sizeof target - 1);
    if (len > 0 && std::string(target, static_cast<size_t>(len)).find("teesim-area") != std::string::npos) ++n;
  }
  return n;
}

TEST(ClientArea, EachInvocationCarriesTheIdentityOfItsSender) {
  session s(kSingleTa);
  ASSERT_TRUE(s.open());
  // The first invocation goes by the socket, the later ones by the area.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pid_seen_by_ta(s), static_cast<uint32_t>(getpid())) << "invocation " << i;
  EXPECT_EQ(area_descriptors(), 0u) << "libteec kept a descriptor of its area";

  // A child that inherited the context is itself for the TA, through the
  // socket: the area is its parent's alone.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  if (child == 0) {
    uint32_t seen[2] = {pid_seen_by_ta(s), pid_seen_by_ta(s)};
    _exit(write(report[1], seen, sizeof seen) == static_cast<ssize_t>(sizeof seen) ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  close(report[1]);
  uint32_t seen[2] = {};
  EXPECT_EQ(read(report[0], seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(seen[0], static_cast<uint32_t>(child));
  EXPECT_EQ(seen[1], static_cast<uint32_t>(child));
  EXPECT_EQ(pid_seen_by_ta(s), static_cast<uint32_t>(getpid())) << "the parent after its child";
}

// A raw connection with an area of its own, as a hostile client holds it.
struct raw_area {
  int fd = -1;
  teesim::channel ch{nullptr, -1};
  int memfd = -1;  // kept open, unlike libteec

  // Connects and asks for the area; fails the test when none comes.
  void open() {
    fd = connect_to_daemon();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(teesim::wire_send(fd, teesim::kOpenArea, nullptr, 0));
    uint8_t frame[teesim::kWireHeaderSize + 4];
    int fds[teesim::kWireMaxFds];
    size_t n_fds = 0;
    ASSERT_TRUE(teesim::wire_read_full_fds(fd, frame, sizeof frame, fds, &n_fds));
    uint32_t result;
    memcpy(&result, frame + teesim::kWireHeaderSize, 4);
    ASSERT_EQ(result, TEEC_SUCCESS);
    ASSERT_EQ(n_fds, 2u);
    memfd = fcntl(fds[0], F_DUPFD_CLOEXEC, 0);
    ASSERT_TRUE(teesim::channel_attach(&ch, fds[1], fds[0]));
  }
  ~raw_area() {
    teesim::channel_unmap(&ch);
    if (ch.sock >= 0) close(ch.sock);
    if (memfd >= 0) close(memfd);
    if (fd >= 0) close(fd);
  }
  // Writes bytes as the area's frame and gives the turn to the daemon.
  void put(const std::vector<uint8_t> &bytes) {
    memcpy(teesim::channel_frame(&ch), bytes.data(), bytes.size());
    teesim::channel_give(&ch, teesim::kSideCaller, teesim::kTurnServer);
  }
  // True when the daemon has closed the connection (its socket reads end of
  // stream) within ten seconds.
  bool closed_by_daemon() {
    return wait_until([&] {
      char c;
      return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    });
  }
};

std::vector<uint8_t> frame_of(uint32_t magic, uint16_t kind, uint32_t length, const std::vector<uint32_t> &words) {
  std::vector<uint8_t> out(12 + 4 * words.size());
  uint16_t version = kProtocolVersion;
  memcpy(out.data(), &magic, 4);
  memcpy(out.data() + 4, &version, 2);
  memcpy(out.data() + 6, &kind, 2);
  memcpy(out.data() + 8, &length, 4);
  if (!words.empty()) memcpy(out.data() + 12, words.data(), 4 * words.size());
  return out;
}

std::vector<uint8_t> frame_of(uint16_t kind, const std::vector<uint32_t> &words) {
  return frame_of(teesim::kWireMagic, kind, static_cast<uint32_t>(4 * words.size()), words);
}

TEST(ClientArea, ItsMemoryIsSealedAndClosedToOtherProcesses) {
  raw_area a;
  ASSERT_NO_FATAL_FAILURE(a.open());
  struct stat st;
  ASSERT_EQ(fstat(a.memfd, &st), 0);
  // Mode 0, though its owner may change that: what keeps other processes
  // out is that no dumpable process holds it (memory_reach_test.cpp).
  EXPECT_EQ(st.st_mode & 07777, 0u);
  int seals = fcntl(a.memfd, F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  EXPECT_NE(ftruncate(a.memfd, 0), 0) << "the client could take the daemon's pages away";
  EXPECT_NE(ftruncate(a.memfd, st.st_size * 2), 0);
  // One area per connection: a second request is refused, the connection served.
  ASSERT_TRUE(teesim::wire_send(a.fd, teesim::kOpenArea, nullptr, 0));
  uint8_t frame[teesim::kWireHeaderSize + 4];
  int fds[teesim::kWireMaxFds];
  size_t n_fds = 0;
  ASSERT_TRUE(teesim::wire_read_full_fds(a.fd, frame, sizeof frame, fds, &n_fds));
  uint32_t result;
  memcpy(&result, frame + teesim::kWireHeaderSize, 4);
  EXPECT_NE(result, TEEC_SUCCESS);
  EXPECT_EQ(n_fds, 0u);
}

struct hostile_case {
  const char *name;
  std::vector<uint8_t> bytes;
};

class HostileArea : public ::testing::TestWithParam<hostile_case> {};

// Each of these ends its own connection, with a line in the log; the
// daemon serves everyone else as before.
TEST_P(HostileArea, EndsOnlyItsConnection) {
  session good(kMultiTa);
  ASSERT_TRUE(good.open());
  const uint32_t before = good.count();
  const size_t logged = count_matching(".*malformed frame from pid.*connection closed");
  {
    raw_area a;
    ASSERT_NO_FATAL_FAILURE(a.open());
    a.put(GetParam().bytes);
    EXPECT_TRUE(a.closed_by_daemon());
  }
  EXPECT_TRUE(wait_until([&] { return count_matching(".*malformed frame from pid.*connection closed") > logged; }));
  EXPECT_EQ(good.count(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, HostileArea,
    ::testing::Values(hostile_case{"TurnWithNoFrame", std::vector<uint8_t>(12, 0)},
                      hostile_case{"BadMagic", frame_of(0x12345678, teesim::kInvoke, 8, {1, 1})},
                      hostile_case{"LengthPastEveryBound",
                                   frame_of(teesim::kWireMagic, teesim::kInvoke, 0xFFFFFFFFu, {})},
                      hostile_case{"SessionOpening", frame_of(teesim::kOpenSession, {1, 2, 3, 4, 0, 0})},
                      hostile_case{"AreaRequest", frame_of(teesim::kOpenArea, {})},
                      hostile_case{"MemrefBytesNotItsSize", frame_of(teesim::kInvoke, {1, 1, 0x5, 0, 16, 4, 0})},
                      hostile_case{"UnknownKind", frame_of(0x7777, {1, 2, 3})}),
    [](const ::testing::TestParamInfo<hostile_case> &info) { return std::string(info.param.name); });

// A session of another connection does not exist for this one, through
// the area as through the socket.
TEST(ClientArea, AnotherConnectionsSessionIsNotThere) {
  session other(kMultiTa);
  ASSERT_TRUE(other.open());
  const uint32_t before = other.count();
  raw_area a;
  ASSERT_NO_FATAL_FAILURE(a.open());
  a.put(frame_of(teesim::kInvoke, {other.get()->session_id, ECHO_CMD_COUNT, TEEC_VALUE_OUTPUT, 0, 0}));
  ASSERT_EQ(teesim::channel_wait(&a.ch, teesim::kSideCaller, teesim::kTurnCaller, teesim::kTurnCaller, 10000),
            teesim::kTurnCaller);
  teesim::wire_header h;
  ASSERT_TRUE(teesim::channel_frame_header(&a.ch, &h));
  EXPECT_EQ(h.kind, teesim::kReply);
  uint32_t result;
  memcpy(&result, teesim::channel_frame(&a.ch) + teesim::kWireHeaderSize, 4);
  EXPECT_EQ(result, TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(other.count(), before + 1) << "the other connection's session saw the request";
}

}  // namespace
