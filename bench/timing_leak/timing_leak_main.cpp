// Timing-leak test of SM2 signing (of a message and of a digest) and decryption and of SM4 CBC encryption,
// in the style of dudect
// (Reparaz, Balasch, Verbauwhede: "Dude, is my code constant time?", 2017).
//
// Two classes of secrets run interleaved in a random order (each operation
// says what its classes are: sm2_timing_leak.cpp, sm4_timing_leak.cpp).
// Each measurement is one call on inputs first copied into fixed buffers,
// timed with the monotonic clock. Welch's t compares the two classes over
// all measurements and over the measurements below several percentiles (cropping drops interrupts and
// other outliers, as dudect does); the largest |t| is the verdict. |t| above
// 4.5 means the time depends on the class: a leak.
//
// Usage: bench_timing_leak sign|sign-digest|decrypt|sm4-cbc-encrypt|sm4-padding-check [MEASUREMENTS_PER_CLASS]
#include "timing_leak.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

uint64_t now_ns()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct Welch {
  double n[2] = { 0, 0 }, mean[2] = { 0, 0 }, m2[2] = { 0, 0 };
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

}  // namespace

int main(int argc, char **argv)
{
  using namespace timing_leak;
  std::mt19937_64 rng(20171);
  std::unique_ptr<Operation> op;
  if (argc >= 2 && std::strcmp(argv[1], "sign") == 0)
    op = make_sm2_signing(rng);
  else if (argc >= 2 && std::strcmp(argv[1], "sign-digest") == 0)
    op = make_sm2_digest_signing(rng);
  else if (argc >= 2 && std::strcmp(argv[1], "decrypt") == 0)
    op = make_sm2_decryption(rng);
  else if (argc >= 2 && std::strcmp(argv[1], "sm4-cbc-encrypt") == 0)
    op = make_sm4_cbc_encryption(rng);
  else if (argc >= 2 && std::strcmp(argv[1], "sm4-padding-check") == 0)
    op = make_sm4_padding_check(rng);
  if (!op) {
    std::fprintf(stderr,
                 "usage: %s sign|sign-digest|decrypt|sm4-cbc-encrypt|sm4-padding-check [MEASUREMENTS_PER_CLASS]\n",
                 argv[0]);
    return 2;
  }
  const long per_class = argc > 2 ? std::atol(argv[2]) : 100000;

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
  const double percentiles[] = { 100, 99.9, 99, 95, 90, 80, 70, 50 };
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
