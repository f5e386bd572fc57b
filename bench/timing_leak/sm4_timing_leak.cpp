// SM4 for the timing-leak benchmark (timing_leak_main.cpp).
//  - CBC encryption of four blocks, the key's schedule made beforehand
//    (untimed, so that the measurement is the encryption's). Class A is one
//    fixed key, IV and plaintext (dudect's fixed class: a table-based
//    cipher would find the same table lines in the cache every time);
//    class B draws all three at random.
//  - The PKCS#7 check of a decrypted last block, which crypto_engine runs
//    before it hands out a decryption's last piece (the decryption itself
//    is the CBC code measured above). Class A is one fixed block whose
//    padding holds; class B draws the block at random, so its padding
//    nearly never holds and its length byte takes every value: a check that
//    stopped at the first bad byte, or branched on the length, would show.
#include "sm4.h"
#include "sm4_pkcs7.h"
#include "timing_leak.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace timing_leak {
namespace {

constexpr int kBlocks = 4;

struct Inputs {
  sm4_key_schedule schedule;
  uint8_t iv[16], plain[16 * kBlocks];
};

Inputs draw_inputs(std::mt19937_64 &rng)
{
  Inputs in;
  uint8_t key[16];
  for (auto &b : key)
    b = static_cast<uint8_t>(rng());
  sm4_set_encrypt_key(&in.schedule, key);
  for (auto &b : in.iv)
    b = static_cast<uint8_t>(rng());
  for (auto &b : in.plain)
    b = static_cast<uint8_t>(rng());
  return in;
}

class Sm4CbcEncryption : public Operation {
public:
  explicit Sm4CbcEncryption(std::mt19937_64 &rng)
  {
    const Inputs fixed = draw_inputs(rng);
    // Made in turn, as the SM2 operations' pools are.
    for (int i = 0; i < kPoolSize; i++) {
      inputs_[0].push_back(fixed);
      inputs_[1].push_back(draw_inputs(rng));
    }
  }
  void prepare(int cls, int i) override { std::memcpy(&current_, &inputs_[cls][i], sizeof current_); }
  void run() override
  {
    sm4_cbc_crypt(&current_.schedule, SM4_DIRECTION_ENCRYPT, sizeof current_.plain, current_.iv, current_.plain, out_);
  }

private:
  std::vector<Inputs> inputs_[2];
  Inputs current_;
  uint8_t out_[16 * kBlocks];
};

// A decrypted last block whose plaintext ends in padding of a random length
// (padded) or is random (not).
struct LastBlock {
  uint8_t plain[16];
};

LastBlock draw_last_block(std::mt19937_64 &rng, bool padded)
{
  LastBlock in;
  for (auto &b : in.plain)
    b = static_cast<uint8_t>(rng());
  if (padded) {
    const int p = static_cast<int>(rng() % 16 + 1);
    for (int i = 16 - p; i < 16; i++)
      in.plain[i] = static_cast<uint8_t>(p);
  }
  return in;
}

class Sm4PaddingCheck : public Operation {
public:
  explicit Sm4PaddingCheck(std::mt19937_64 &rng)
  {
    const LastBlock fixed = draw_last_block(rng, true);
    for (int i = 0; i < kPoolSize; i++) {
      inputs_[0].push_back(fixed);
      inputs_[1].push_back(draw_last_block(rng, false));
    }
  }
  void prepare(int cls, int i) override { std::memcpy(&current_, &inputs_[cls][i], sizeof current_); }
  void run() override { length_ = sm4_pkcs7_padding_length(current_.plain); }

private:
  std::vector<LastBlock> inputs_[2];
  LastBlock current_;
  // Kept, so that the check is not optimised away.
  volatile uint32_t length_ = 0;
};

}  // namespace

std::unique_ptr<Operation> make_sm4_cbc_encryption(std::mt19937_64 &rng)
{
  return std::make_unique<Sm4CbcEncryption>(rng);
}

std::unique_ptr<Operation> make_sm4_padding_check(std::mt19937_64 &rng)
{
  return std::make_unique<Sm4PaddingCheck>(rng);
}

}  // namespace timing_leak
