// A load of many callers against one daemon: processes with threads each,
// mixing one-shot calls of every crypto_engine operation with SM3 and SM4
// streams. Every answer is checked against OpenSSL, no call may fail (each
// waits for its turn within the library's bound), and the daemon's resident
// memory and open files must be as flat after thousands of sessions as
// after the first few hundred. The figures are printed for the record.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "evp_oracle.h"
#include "support/openssl_oracle.h"
#include "vorlu_tee_client.h"

namespace {

using oracle::Bytes;

constexpr int kProcesses = 4;
constexpr int kThreads = 4;
constexpr int kWarmupOpsPerThread = 10;
constexpr int kLoadOpsPerThread = 60;
constexpr int kLoadRounds = 2;

struct Figures {
  uint64_t calls = 0;       // library calls
  uint64_t sessions = 0;    // one per one-shot call, one per stream
  uint64_t failures = 0;    // calls that did not return 0
  uint64_t mismatches = 0;  // answers that differ from OpenSSL's
  uint64_t longest_us = 0;  // the longest single call, waiting included
  uint64_t total_us = 0;
  uint32_t first_failure = 0;  // the result of the first call that failed

  void add(const Figures &o) {
    calls += o.calls;
    sessions += o.sessions;
    failures += o.failures;
    mismatches += o.mismatches;
    longest_us = std::max(longest_us, o.longest_us);
    if (first_failure == 0) first_failure = o.first_failure;
    total_us += o.total_us;
  }
};

// xorshift64*: sizes and contents that differ per thread and per call.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
  size_t between(size_t lo, size_t hi) { return lo + next() % (hi - lo + 1); }
  Bytes bytes(size_t n) {
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(next() >> 56);
    return b;
  }
};

VORLU_TEE_DATA as_data(Bytes &b) { return VORLU_TEE_DATA{b.data(), static_cast<uint32_t>(b.size())}; }
Bytes take(VORLU_TEE_DATA &d) {
  Bytes b(d.dptr, d.dptr + d.dsize);
  free(d.dptr);
  d = VORLU_TEE_DATA{};
  return b;
}

class Worker {
 public:
  Worker(uint64_t seed, const oracle::KeyPair &kp) : rng_{seed | 1}, kp_(kp) {}

  void run(int ops) {
    for (int i = 0; i < ops; ++i) {
      try {
        one_operation(static_cast<int>(rng_.next() % 11));
      } catch (const std::exception &) {
        ++f_.mismatches;  // OpenSSL refused what the library answered
      }
    }
  }
  const Figures &figures() const { return f_; }

 private:
  template <class Call>
  VT_Result timed(Call call) {
    const auto t0 = std::chrono::steady_clock::now();
    const VT_Result r = call();
    const auto us = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    ++f_.calls;
    f_.total_us += us;
    f_.longest_us = std::max(f_.longest_us, us);
    if (r != 0 && f_.failures++ == 0) f_.first_failure = r;
    return r;
  }
  void expect(bool same) {
    if (!same) ++f_.mismatches;
  }

  void one_operation(int op) {
    ++f_.sessions;
    switch (op) {
      case 0: return random_bytes();
      case 1: return key_generation();
      case 2: return signing();
      case 3: return verification();
      case 4: return encryption();
      case 5: return decryption();
      case 6: return sm3_stream();
      default: return sm4_stream(op - 7);
    }
  }

  void random_bytes() {
    const uint32_t len = static_cast<uint32_t>(rng_.between(1, 4096));
    VORLU_TEE_DATA d{};
    if (timed([&] { return vorlu_tee_algo_random(len, &d); }) == 0) expect(d.dsize == len);
    free(d.dptr);
  }

  // A pair whose public key is d·G: OpenSSL's signature with it verifies
  // under the public key.
  void key_generation() {
    oracle::KeyPair pair{Bytes(32), Bytes(64)};
    if (timed([&] { return vorlu_tee_algo_sm2_keygen(pair.pub.data(), pair.priv.data()); }) != 0) return;
    const Bytes msg = rng_.bytes(32);
    expect(oracle::openssl_verify(pair.pub, msg, oracle::openssl_sign(pair, msg)));
  }

  void signing() {
    Bytes msg = rng_.bytes(rng_.between(1, 4096));
    Bytes sig(64);
    if (timed([&] { return vorlu_tee_algo_sm2_sign(as_data(msg), kp_.pub.data(), kp_.priv.data(), sig.data()); }) == 0)
      expect(oracle::openssl_verify(kp_.pub, msg, sig));
  }

  void verification() {
    Bytes msg = rng_.bytes(rng_.between(1, 4096));
    Bytes sig = oracle::openssl_sign(kp_, msg);
    timed([&] { return vorlu_tee_algo_sm2_verify(as_data(msg), kp_.pub.data(), sig.data()); });
  }

  void encryption() {
    Bytes msg = rng_.bytes(rng_.between(1, 4000));
    VORLU_TEE_DATA c{};
    if (timed([&] { return vorlu_tee_algo_sm2_encrypt(as_data(msg), kp_.pub.data(), &c); }) != 0) return;
    Bytes raw = {0x04};
    const Bytes cipher = take(c);
    raw.insert(raw.end(), cipher.begin(), cipher.end());
    Bytes back;
    expect(oracle::openssl_decrypt(kp_, raw, &back) && back == msg);
  }

  void decryption() {
    Bytes msg = rng_.bytes(rng_.between(1, 4000));
    Bytes cipher = oracle::openssl_encrypt(kp_.pub, msg);
    cipher.erase(cipher.begin());  // the library's form has no point marker
    VORLU_TEE_DATA p{};
    if (timed([&] { return vorlu_tee_algo_sm2_decrypt(as_data(cipher), kp_.pub.data(), kp_.priv.data(), &p); }) == 0)
      expect(take(p) == msg);
    free(p.dptr);
  }

  void sm3_stream() {
    ALGO_SM3_CTX *ctx = nullptr;
    if (timed([&] { return vorlu_tee_algo_sm3_init(&ctx); }) != 0) return;
    Bytes all;
    for (size_t pieces = rng_.between(1, 3); pieces > 0; --pieces) {
      Bytes piece = rng_.bytes(rng_.between(1, 4096));
      all.insert(all.end(), piece.begin(), piece.end());
      if (timed([&] { return vorlu_tee_algo_sm3_update(ctx, as_data(piece)); }) != 0) {
        free(ctx);
        return;
      }
    }
    uint8_t digest[32];
    if (timed([&] { return vorlu_tee_algo_sm3_finalize(ctx, digest); }) == 0)
      expect(Bytes(digest, digest + 32) == openssl_sm3(all.data(), all.size()));
    free(ctx);
  }

  // kind: 0 ECB encryption, 1 ECB decryption, 2 CBC encryption, 3 CBC
  // decryption. Pieces before the last are whole blocks; the last piece of
  // an encryption is any length and is padded.
  void sm4_stream(int kind) {
    const bool cbc = kind >= 2, encrypt = kind % 2 == 0;
    const Bytes key = rng_.bytes(16), iv = rng_.bytes(16);
    const Bytes plain = rng_.bytes(rng_.between(1, 3 * 4096));
    const Bytes input = encrypt ? plain : openssl_sm4(cbc, true, key.data(), iv.data(), plain, true);
    const ALGO_SM4_OP_TYPE type = encrypt ? SM4_CRYPTO_ENCRYPT : SM4_CRYPTO_DECRYPT;
    ALGO_SM4_CTX *ctx = nullptr;
    if (timed([&] {
          return vorlu_tee_algo_sm4_init(&ctx, cbc ? SM4_MODE_CBC : SM4_MODE_ECB, type, key.data(), iv.data());
        }) != 0)
      return;
    Bytes output;
    size_t off = 0;
    while (true) {
      const size_t left = input.size() - off;
      size_t n = 16 * rng_.between(1, 256);
      const bool last = left <= 4096 && (n >= left || rng_.next() % 2 == 0);
      if (last) n = left;
      Bytes piece(input.begin() + static_cast<long>(off), input.begin() + static_cast<long>(off + n));
      VORLU_TEE_DATA out{};
      if (timed([&] { return vorlu_tee_algo_sm4_update(ctx, type, as_data(piece), last ? 1 : 0, &out); }) != 0) {
        free(ctx);
        return;
      }
      const Bytes got = take(out);
      output.insert(output.end(), got.begin(), got.end());
      off += n;
      if (last) break;
    }
    free(ctx);
    expect(output == (encrypt ? openssl_sm4(cbc, true, key.data(), iv.data(), plain, true) : plain));
  }

  Rng rng_;
  const oracle::KeyPair &kp_;
  Figures f_;
};

// threads workers of ops operations each in this process.
Figures run_threads(uint64_t seed, const oracle::KeyPair &kp, int threads, int ops) {
  std::vector<Worker> workers;
  for (int t = 0; t < threads; ++t) workers.emplace_back(seed * 1000003u + static_cast<uint64_t>(t), kp);
  std::vector<std::thread> pool;
  for (Worker &w : workers) pool.emplace_back([&w, ops] { w.run(ops); });
  for (std::thread &t : pool) t.join();
  Figures sum;
  for (const Worker &w : workers) sum.add(w.figures());
  return sum;
}

// processes children with threads workers each; their figures come back
// through a pipe.
Figures run_processes(uint64_t seed, const oracle::KeyPair &kp, int ops) {
  std::vector<std::pair<pid_t, int>> children;
  for (int p = 0; p < kProcesses; ++p) {
    int fds[2];
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const Figures f = run_threads(seed + static_cast<uint64_t>(p), kp, kThreads, ops);
      const bool sent = write(fds[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
      _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  Figures sum;
  for (auto [pid, fd] : children) {
    Figures f;
    const bool got = read(fd, &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
    sum.add(f);
  }
  return sum;
}

// The daemon is the peer of a connection to its socket.
pid_t daemon_pid() {
  const char *path = getenv("TEESIM_SOCKET");
  if (path == nullptr) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  ucred cred{};
  socklen_t len = sizeof cred;
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                  getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
  close(fd);
  return ok ? cred.pid : -1;
}

long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long kb = -1;
      status >> kb;
      return kb;
    }
  return -1;
}

int open_files(pid_t pid) {
  DIR *dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  int n = 0;
  while (dirent *e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

// The daemon's open files once it has closed what the clients left: polled
// for up to five seconds until it comes down to want.
int open_files_settled(pid_t pid, int want) {
  int n = open_files(pid);
  for (int i = 0; i < 100 && n > want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    n = open_files(pid);
  }
  return n;
}

TEST(LibraryLoad, ManyCallersAllSucceedAndTheDaemonStaysFlat) {
  const pid_t daemon = daemon_pid();
  ASSERT_GT(daemon, 0) << "no daemon behind TEESIM_SOCKET";
  const oracle::KeyPair kp = oracle::openssl_keypair();

  Figures all = run_processes(1, kp, kWarmupOpsPerThread);
  const int fds_before = open_files_settled(daemon, 0);
  const long rss_before = resident_kb(daemon);
  for (int round = 0; round < kLoadRounds; ++round) all.add(run_processes(100 + 10 * round, kp, kLoadOpsPerThread));
  const int fds_after = open_files_settled(daemon, fds_before);
  const long rss_after = resident_kb(daemon);

  printf(
      "load: %d processes x %d threads; %llu sessions, %llu calls, %llu failures, %llu mismatches with OpenSSL; "
      "longest call %.1f ms, mean %.0f us (bound %s ms)\n",
      kProcesses, kThreads, static_cast<unsigned long long>(all.sessions), static_cast<unsigned long long>(all.calls),
      static_cast<unsigned long long>(all.failures), static_cast<unsigned long long>(all.mismatches),
      all.longest_us / 1000.0, all.calls ? static_cast<double>(all.total_us) / static_cast<double>(all.calls) : 0.0,
      getenv("VORLU_TEE_BUSY_WAIT_MS") ? getenv("VORLU_TEE_BUSY_WAIT_MS") : "default 5000");
  printf("load: daemon VmRSS %ld -> %ld kB, open files %d -> %d\n", rss_before, rss_after, fds_before, fds_after);
  if (all.failures != 0) printf("load: the first failure returned 0x%x\n", all.first_failure);

  const uint64_t expected_sessions =
      static_cast<uint64_t>(kProcesses) * kThreads * (kWarmupOpsPerThread + kLoadRounds * kLoadOpsPerThread);
  EXPECT_EQ(all.sessions, expected_sessions);
  EXPECT_EQ(all.failures, 0u);
  EXPECT_EQ(all.mismatches, 0u);
  // A connection or TA process still closing when the first count was taken
  // may be gone by the second: the bound is no growth.
  EXPECT_LE(fds_after, fds_before);
  ASSERT_GT(rss_before, 0);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in its quarantine, so resident memory
  // grows without a leak; LeakSanitizer checks the daemon when it ends.
#else
  // Over 1920 sessions, a leak of 550 bytes or more per session passes 1 MiB.
  EXPECT_LE(rss_after, rss_before + 1024);
#endif
}

}  // namespace
