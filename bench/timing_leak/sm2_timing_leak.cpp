// SM2 signing and decryption for the timing-leak benchmark
// (timing_leak_main.cpp). Class A has its top 32 bits zero, class B is
// uniformly random. Signing varies the nonce k (the private key and message
// stay fixed), of a message or of a digest e the caller formed (the 32
// message bytes taken as e); decryption varies the private key, each key with a valid
// ciphertext of its own.
#include "sm2_encrypt.h"
#include "sm2_sign.h"
#include "timing_leak.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace timing_leak {
namespace {

constexpr int kMessageSize = 32;

using Secret = std::vector<uint8_t>;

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

class Signing : public Operation {
public:
  Signing(std::mt19937_64 &rng, bool over_digest)
      : priv_(draw_secret(rng, false)), msg_(kMessageSize, 0x5c), over_digest_(over_digest)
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
        while (sign(sig, k.data()) != 1);
        nonces_[cls].push_back(k);
      }
  }
  void prepare(int cls, int i) override { std::memcpy(nonce_, nonces_[cls][i].data(), sizeof nonce_); }
  void run() override
  {
    uint8_t sig[64];
    if (sign(sig, nonce_) != 1)
      std::abort();
  }

private:
  int sign(uint8_t sig[64], const uint8_t *k) const
  {
    if (over_digest_)
      return sm2_sign_digest(sig, priv_.data(), k, msg_.data());
    return sm2_sign_message(sig, msg_.data(), kMessageSize, "", 1, priv_.data(), k);
  }

  Secret priv_;
  std::vector<uint8_t> msg_;
  bool over_digest_;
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

std::unique_ptr<Operation> make_sm2_signing(std::mt19937_64 &rng)
{
  return std::make_unique<Signing>(rng, false);
}
std::unique_ptr<Operation> make_sm2_digest_signing(std::mt19937_64 &rng)
{
  return std::make_unique<Signing>(rng, true);
}
std::unique_ptr<Operation> make_sm2_decryption(std::mt19937_64 &rng)
{
  return std::make_unique<Decryption>(rng);
}

}  // namespace timing_leak
