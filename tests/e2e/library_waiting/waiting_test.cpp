// Many callers of crypto_engine at once, which admits one session at a time:
// every call waits for its turn instead of failing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/openssl_oracle.h"
#include "vorlu_tee_client.h"

namespace {

// Calls of vorlu_tee_algo_random from threads threads, calls each; the number
// that failed.
int random_calls_failing(int threads, int calls) {
  std::atomic<int> failed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = 0; i < calls; ++i) {
        VORLU_TEE_DATA data{};
        if (vorlu_tee_algo_random(32, &data) != 0 || data.dsize != 32) ++failed;
        free(data.dptr);
      }
    });
  for (std::thread &t : pool) t.join();
  return failed.load();
}

TEST(LibraryWaiting, ThreadsOfOneProcessAllSucceed) { EXPECT_EQ(random_calls_failing(8, 25), 0); }

TEST(LibraryWaiting, ProcessesWithThreadsAllSucceed) {
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(random_calls_failing(3, 15) == 0 ? 0 : 1);
    children.push_back(pid);
  }
  EXPECT_EQ(random_calls_failing(2, 15), 0);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
  }
}

// A call made while another thread's stream is open gets its turn when the
// stream ends: it can only succeed after the stream's last request.
TEST(LibraryWaiting, CallDuringAnOpenStreamRunsWhenTheStreamEnds) {
  ALGO_SM3_CTX *ctx = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&ctx), 0u);
  std::atomic<bool> stream_ending{false};
  std::atomic<bool> ended_before_the_call_returned{false};
  VT_Result waited = 1;
  std::thread caller([&] {
    VORLU_TEE_DATA data{};
    waited = vorlu_tee_algo_random(16, &data);
    ended_before_the_call_returned = stream_ending.load();
    free(data.dptr);
  });
  std::vector<uint8_t> message(4096 * 20);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7);
  for (size_t off = 0; off < message.size(); off += 4096)
    ASSERT_EQ(vorlu_tee_algo_sm3_update(ctx, VORLU_TEE_DATA{message.data() + off, 4096}), 0u);
  uint8_t digest[32];
  stream_ending = true;
  ASSERT_EQ(vorlu_tee_algo_sm3_finalize(ctx, digest), 0u);
  free(ctx);
  caller.join();
  EXPECT_EQ(waited, 0u);
  EXPECT_TRUE(ended_before_the_call_returned.load());
  EXPECT_EQ(std::vector<uint8_t>(digest, digest + 32), openssl_sm3(message.data(), message.size()));
}

}  // namespace
