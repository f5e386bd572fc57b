// The timing-leak benchmark's operations (timing_leak_main.cpp measures
// them): each runs one private-key or secret-key path of the TA's
// algorithms on inputs of two classes of secrets.
#ifndef BENCH_TIMING_LEAK_TIMING_LEAK_H
#define BENCH_TIMING_LEAK_TIMING_LEAK_H

#include <memory>
#include <random>

namespace timing_leak {

// Distinct secrets per class, each measurement picking one at random. A
// small pool lets the timing quirks of its few members (cache placement,
// operand-dependent power) tell the classes apart even for equal code paths;
// at this size they average out far below the threshold.
constexpr int kPoolSize = 16384;

// One timed operation. prepare copies the inputs of pool entry i of class
// cls (0 for A, 1 for B) into buffers of the operation's own, untimed; run,
// timed, works on those buffers. So both classes run on the same memory:
// where the allocator put a class's pool entries (one cache line or two, a
// miss or a hit) stays out of the measurement, as the caller's buffer is out
// of a TA's control.
class Operation {
public:
  virtual ~Operation() = default;
  virtual void prepare(int cls, int i) = 0;
  virtual void run() = 0;
};

// SM2 signing of a message and of a digest (the nonce varies) and
// decryption (the private key varies) (sm2_timing_leak.cpp).
std::unique_ptr<Operation> make_sm2_signing(std::mt19937_64 &rng);
std::unique_ptr<Operation> make_sm2_digest_signing(std::mt19937_64 &rng);
std::unique_ptr<Operation> make_sm2_decryption(std::mt19937_64 &rng);
// SM4 key schedule and CBC encryption, and the padding check of a
// decryption's last block (sm4_timing_leak.cpp).
std::unique_ptr<Operation> make_sm4_cbc_encryption(std::mt19937_64 &rng);
std::unique_ptr<Operation> make_sm4_padding_check(std::mt19937_64 &rng);

}  // namespace timing_leak

#endif  // BENCH_TIMING_LEAK_TIMING_LEAK_H
