// OpenSSL's P-256 (a tuned 256-bit curve) beside the SM2 figures of
// bench_sm2.cpp: key generation, ECDSA signing and verification of a 32-byte
// message with SHA-256, and one ECDH derivation (a single multiplication by
// the private key, the counterpart of SM2 decryption's d C1).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

const unsigned char kMessage[32] = "thirty-two bytes of message ...";

EVP_PKEY *p256_key()
{
  return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
}

void BM_openssl_p256_keygen(benchmark::State &state)
{
  for (auto _ : state)
    EVP_PKEY_free(p256_key());
}
BENCHMARK(BM_openssl_p256_keygen)->Unit(benchmark::kMicrosecond);

std::vector<unsigned char> p256_sign(EVP_PKEY *key)
{
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  EVP_DigestSignInit_ex(md, nullptr, "SHA256", nullptr, nullptr, key, nullptr);
  std::vector<unsigned char> der(80);
  size_t len = der.size();
  EVP_DigestSign(md, der.data(), &len, kMessage, sizeof kMessage);
  der.resize(len);
  EVP_MD_CTX_free(md);
  return der;
}

void BM_openssl_p256_ecdsa_sign(benchmark::State &state)
{
  EVP_PKEY *key = p256_key();
  for (auto _ : state)
    benchmark::DoNotOptimize(p256_sign(key));
  EVP_PKEY_free(key);
}
BENCHMARK(BM_openssl_p256_ecdsa_sign)->Unit(benchmark::kMicrosecond);

void BM_openssl_p256_ecdsa_verify(benchmark::State &state)
{
  EVP_PKEY *key = p256_key();
  std::vector<unsigned char> der = p256_sign(key);
  for (auto _ : state) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_DigestVerifyInit_ex(md, nullptr, "SHA256", nullptr, nullptr, key, nullptr);
    benchmark::DoNotOptimize(EVP_DigestVerify(md, der.data(), der.size(), kMessage, sizeof kMessage));
    EVP_MD_CTX_free(md);
  }
  EVP_PKEY_free(key);
}
BENCHMARK(BM_openssl_p256_ecdsa_verify)->Unit(benchmark::kMicrosecond);

void BM_openssl_p256_ecdh(benchmark::State &state)
{
  EVP_PKEY *ours = p256_key(), *peer = p256_key();
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(ours, nullptr);
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_derive_set_peer(ctx, peer);
  unsigned char secret[32];
  for (auto _ : state) {
    size_t len = sizeof secret;
    benchmark::DoNotOptimize(EVP_PKEY_derive(ctx, secret, &len));
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  EVP_PKEY_free(ours);
}
BENCHMARK(BM_openssl_p256_ecdh)->Unit(benchmark::kMicrosecond);

}  // namespace
