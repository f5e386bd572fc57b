// Clients that declare large frames and send half of each, then trickle a
// byte at a time: the daemon's memory stays within its frame budget rather
// than following what the headers declare, every such connection is closed
// although it never goes quiet for long, and a good client is served after.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using teesim_test::session;

constexpr uint32_t kMagic = 0x4d495354;
constexpr uint16_t kInvoke = 2;
constexpr uint32_t kPayloadBound = 4 * (1u << 20) + (64u << 10);
constexpr size_t kBudget = 64u << 20;

// The daemon listens on the socket, so the kernel names it as every
// connection's peer.
pid_t daemon_pid() {
  int fd = teesim_test::connect_to_daemon();
  ucred cred{};
  socklen_t len = sizeof cred;
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) cred.pid = -1;
  if (fd >= 0) close(fd);
  return cred.pid;
}

// A "Vm...:" line of /proc/<pid>/status, in bytes; 0 when missing.
size_t vm_bytes(pid_t pid, const std::string &field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size(), field) == 0) return std::stoul(line.substr(field.size())) * 1024;
  return 0;
}

struct half_frame {
  int fd;
  std::vector<uint8_t> bytes;  // the header, then half the declared payload
  size_t sent = 0;
  bool closed = false;
};

// Sends what each socket takes without blocking, pass after pass, until no
// socket takes more.
void push_all(std::vector<half_frame> &frames) {
  for (int pass = 0; pass < 1000; ++pass) {
    std::vector<pollfd> waiting;
    for (half_frame &f : frames) {
      for (;;) {
        size_t n = std::min<size_t>(64u << 10, f.bytes.size() - f.sent);
        if (n == 0) break;
        ssize_t r = send(f.fd, f.bytes.data() + f.sent, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r <= 0) break;
        f.sent += static_cast<size_t>(r);
      }
      if (f.sent < f.bytes.size()) waiting.push_back({f.fd, POLLOUT, 0});
    }
    if (waiting.empty() || poll(waiting.data(), waiting.size(), 200) <= 0) return;
  }
}

// True once the daemon has closed the connection (it never answers these).
bool closed_by_daemon(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

TEST(FrameBudget, HalfSentFramesHoldTheBudgetNotTheirDeclaredSize) {
  const pid_t daemon = daemon_pid();
  ASSERT_GT(daemon, 0);
  session good(teesim_test::kMultiTa);
  ASSERT_TRUE(good.open());
  const size_t rss_before = vm_bytes(daemon, "VmRSS:");
  ASSERT_GT(rss_before, 0u);

  // 200 frames declaring 4 MiB + 64 KiB each: 800 MiB if the daemon took
  // the headers at their word.
  constexpr int kFrames = 200;
  std::vector<half_frame> frames(kFrames);
  for (half_frame &f : frames) {
    f.fd = teesim_test::connect_to_daemon();
    ASSERT_GE(f.fd, 0);
    uint32_t head[3] = {kMagic, teesim_test::kProtocolVersion | (uint32_t{kInvoke} << 16), kPayloadBound};
    f.bytes.assign(reinterpret_cast<uint8_t *>(head), reinterpret_cast<uint8_t *>(head) + sizeof head);
    f.bytes.resize(sizeof head + kPayloadBound / 2, 0xA5);
  }
  push_all(frames);
  // Within twice the budget, and a margin for the connections' threads: a
  // buffer holds up to twice what has arrived while it grows, and freed
  // blocks may stay a while (a sanitizer build keeps them on purpose).
  const size_t peak = vm_bytes(daemon, "VmHWM:");
  EXPECT_LT(peak - rss_before, 2 * kBudget + (32u << 20))
      << "the daemon grew by " << (peak - rss_before) / (1u << 20) << " MiB";

  // A byte a second to every connection: never quiet for long, never done.
  int open = kFrames;
  for (int second = 0; second < 40 && open > 0; ++second) {
    for (half_frame &f : frames) {
      if (f.closed) continue;
      if (closed_by_daemon(f.fd)) {
        f.closed = true;
        --open;
        continue;
      }
      send(f.fd, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    sleep(1);
  }
  EXPECT_EQ(open, 0) << "connections still open after 40 s of trickled bytes";
  for (half_frame &f : frames) close(f.fd);
  EXPECT_EQ(teesim_test::count_matching("teesimd: malformed frame from pid .*: (frame not complete|no room in "
                                        "the frame budget) within its deadline; connection closed"),
            static_cast<size_t>(kFrames));

  // The budget is free again: a frame of 1 MiB goes through.
  std::vector<uint8_t> in(1u << 20, 0x3C), out(in.size());
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref = {in.data(), in.size()};
  op.params[1].tmpref = {out.data(), out.size()};
  ASSERT_EQ(good.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS);
  EXPECT_EQ(out, in);
}

}  // namespace
