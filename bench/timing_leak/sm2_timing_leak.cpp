// Timing-leak test of SM2 signing and decryption, in the style of dudect
// (Reparaz, Balasch, Verbauwhede: "Dude, is my code constant time?", 2017).
//
// Two classes of secrets run interleaved in a random order: class A has its
// top 32 bits zero, class B is uniformly random. Signing varies the nonce k
// (the private key and message stay fixed); decryption varies the private
// key, each key with a valid ciphertext of its own. Each measurement is one
// call on inputs first copied into fixed buffers, timed with the monotonic
// clock. Welch's t compares the two classes over all measurements and over
// the measurements below several percentiles (cropping drops interrupts and
// other outliers, as dudect does); the largest |t| is the verdict. |t| above
// 4.5 means the time depends on the class: a leak.
//
// Usage: bench_timing_leak sign|decrypt [MEASUREMENTS_PER_CLASS]
#include "sm2_encrypt.h"
#include "sm2_sign.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Distinct secrets per class, each measurement picking one at random. A
// small pool lets the timing quirks of its few members (cache placement,
// operand-dependent power) tell the classes apart even for equal code paths;
// at this size they average out far below the threshold.
constexpr int kPoolSize = 16384;
constexpr int kMessageSize = 32;

using Secret = std::vector<uint8_t>;

uint64_t now_ns()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A 32-byte secret below n: class A with its top 32 bits zero, class B
// random (its first byte kept below 0xff so that it stays below n and is
// used as drawn by both classes alike).
Secret draw_secret(std::mt19937_64 &rng, bool class_a)
{
  Secret s(32);
  for (auto &b : s)
    b = static_cast<uint8_t>(rng());
  s[0] = static_cast<uint8_t>(s[0] % 0xff);
  if (class_a)
    std::fill(s.begin(), s.begin() + 4, 0);
  return s;
}

struct Welch {
  double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
  void add(int cls, double x)
  {
    n[cls] += 1;
    double d = x - mean[cls];
    mean[cls] += d / n[cls];
    m2[cls] += d * (x - mean[cls]);
  }
  double t() const
  {
    if (n[0] < 2 || n[1] < 2)
      return 0;
    double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
    return (mean[0] - mean[1]) / std::sqrt(v0 / n[0] + v1 / n[1]);
  }
};

// One timed operation. prepare copies the inputs of pool entry i of class
// cls into buffers of the operation's own, untimed; run, timed, works on
// those buffers. So both classes run on the same memory: where the
// allocator put a class's pool entries (one cache line or two, a miss or a
// hit) stays out of the measurement, as the caller's buffer is out of a
// TA's control.
class Operation {
 public:
  virtual ~Operation() = default;
  virtual void prepare(int cls, int i) = 0;
  virtual void run() = 0;
};

class Signing : public Operation {
 public:
  explicit Signing(std::mt19937_64 &rng) : priv_(draw_secret(rng, false)), msg_(kMessageSize, 0x5c)
  {
    // Entries of the two classes are made in turn, so that their memory
    // lies interleaved and neither class owns a region of the heap whose
    // cache or page placement could tell it apart.
    for (int i = 0; i < kPoolSize; i++)
      for (int cls = 0; cls < 2; cls++) {
        // Keep only nonces that sign, so every call takes the full path.
        Secret k;
        uint8_t sig[64];
        do
          k = draw_secret(rng, cls == 0);
        while (sm2_sign_message(sig, msg_.data(), kMessageSize, "", 1, priv_.data(), k.data()) != 1);
        nonces_[cls].push_back(k);
      }
  }
  void prepare(int cls, int i) override { std::memcpy(nonce_, nonces_[cls][i].data(), sizeof nonce_); }
  void run() override
  {
    uint8_t sig[64];
    if (sm2_sign_message(sig, msg_.data(), kMessageSize, "", 1, priv_.data(), nonce_) != 1)
      std::abort();
  }

 private:
  Secret priv_;
  std::vector<uint8_t> msg_;
  std::vector<Secret> nonces_[2];
  uint8_t nonce_[32];
};

class Decryption : public Operation {
 public:
  explicit Decryption(std::mt19937_64 &rng)
  {
    std::vector<uint8_t> msg(kMessageSize, 0x3a);
    // Made in turn, as for signing.
    for (int i = 0; i < kPoolSize; i++)
      for (int cls = 0; cls < 2; cls++) {
        Secret d, k;
        uint8_t pub[64];
        std::vector<uint8_t> c(kMessageSize + 97);
        uint32_t len;
        do {
          d = draw_secret(rng, cls == 0);
          k = draw_secret(rng, false);
          len = static_cast<uint32_t>(c.size());
        } while (sm2_keypair_from_random(pub, d.data()) != 1 ||
                 sm2_encrypt_core(c.data(), &len, pub, k.data(), msg.data(), kMessageSize) != 1);
        keys_[cls].push_back(d);
        ciphers_[cls].push_back(c);
      }
  }
  void prepare(int cls, int i) override
  {
    std::memcpy(key_, keys_[cls][i].data(), sizeof key_);
    std::memcpy(cipher_, ciphers_[cls][i].data(), sizeof cipher_);
  }
  void run() override
  {
    uint8_t out[kMessageSize];
    uint32_t len = sizeof out;
    if (sm2_decrypt_core(out, &len, cipher_, static_cast<int32_t>(sizeof cipher_), key_) != 1)
      std::abort();
  }

 private:
  std::vector<Secret> keys_[2];
  std::vector<std::vector<uint8_t>> ciphers_[2];
  uint8_t key_[32];
  uint8_t cipher_[kMessageSize + 97];
};

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 2 || (std::strcmp(argv[1], "sign") != 0 && std::strcmp(argv[1], "decrypt") != 0)) {
    std::fprintf(stderr, "usage: %s sign|decrypt [MEASUREMENTS_PER_CLASS]\n", argv[0]);
    return 2;
  }
  const long per_class = argc > 2 ? std::atol(argv[2]) : 100000;
  std::mt19937_64 rng(20171);
  std::unique_ptr<Operation> op;
  if (std::strcmp(argv[1], "sign") == 0)
    op = std::make_unique<Signing>(rng);
  else
    op = std::make_unique<Decryption>(rng);

  // The class sequence: exactly per_class of each, shuffled.
  std::vector<uint8_t> classes(2 * static_cast<size_t>(per_class));
  std::fill(classes.begin() + per_class, classes.end(), 1);
  std::shuffle(classes.begin(), classes.end(), rng);
  std::vector<double> times(classes.size());
  std::uniform_int_distribution<int> pick(0, kPoolSize - 1);
  for (size_t m = 0; m < classes.size(); m++) {
    op->prepare(classes[m], pick(rng));
    uint64_t start = now_ns();
    op->run();
    times[m] = static_cast<double>(now_ns() - start);
  }

  // Crop thresholds: percentiles of all measurements, as dudect uses.
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const double percentiles[] = {100, 99.9, 99, 95, 90, 80, 70, 50};
  double max_t = 0;
  std::printf("%s: %ld measurements per class, median %.1f us\n", argv[1], per_class,
              sorted[sorted.size() / 2] / 1000.0);
  for (double pct : percentiles) {
    size_t at = std::min(sorted.size() - 1, static_cast<size_t>(pct / 100.0 * (double)(sorted.size() - 1)));
    double limit = sorted[at];
    Welch w;
    for (size_t m = 0; m < times.size(); m++)
      if (times[m] <= limit)
        w.add(classes[m], times[m]);
    double t = std::fabs(w.t());
    max_t = std::max(max_t, t);
    std::printf("  below the %5.1fth percentile: class A %.2f us, class B %.2f us, |t| = %.2f\n", pct,
                w.mean[0] / 1000.0, w.mean[1] / 1000.0, t);
  }
  std::printf("max |t| = %.2f: %s\n", max_t, max_t > 4.5 ? "timing depends on the secret" : "no leak detected");
  return 0;
}
