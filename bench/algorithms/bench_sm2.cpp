// SM2 in crypto_engine beside OpenSSL's EVP SM2 (empty identifier) in the
// same run: key derivation, signing and verification of a 32-byte message,
// encryption and decryption of 32 bytes.
#include "sm2_encrypt.h"
#include "sm2_sign.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <vector>

namespace {

const uint8_t kPriv[32] = { 0x39, 0x45, 0x20, 0x8f, 0x7b, 0x21, 0x44, 0xb1, 0x3f, 0x36, 0xe3,
                            0x8a, 0xc6, 0xd3, 0x9f, 0x95, 0x88, 0x93, 0x93, 0x69, 0x28, 0x60,
                            0xb5, 0x1a, 0x42, 0xfb, 0x81, 0xef, 0x4d, 0xf7, 0xc5, 0xb8 };
const uint8_t kNonce[32] = { 0x59, 0x27, 0x6e, 0x27, 0xd5, 0x06, 0x86, 0x1a, 0x16, 0x68, 0x0f,
                             0x3a, 0xd9, 0xc0, 0x2d, 0xcc, 0xef, 0x3c, 0xc1, 0xfa, 0x3c, 0xdb,
                             0xe4, 0xce, 0x6d, 0x54, 0xb8, 0x0d, 0xea, 0xc1, 0xbc, 0x21 };
const uint8_t kMessage[32] = "thirty-two bytes of message ...";

// Our key pair for kPriv, and OpenSSL's EVP_PKEY holding the same key.
struct Keys {
  uint8_t pub[64];
  EVP_PKEY *pkey = nullptr;
  Keys()
  {
    sm2_keypair_from_random(pub, kPriv);
    uint8_t point[65] = { 0x04 };
    std::memcpy(point + 1, pub, 64);
    BIGNUM *d = BN_bin2bn(kPriv, 32, nullptr);
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(d);
  }
  ~Keys() { EVP_PKEY_free(pkey); }
};

std::vector<uint8_t> openssl_sign(EVP_PKEY *key)
{
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pctx = nullptr;
  EVP_DigestSignInit_ex(md, &pctx, "SM3", nullptr, nullptr, key, nullptr);
  EVP_PKEY_CTX_set1_id(pctx, "", 0);
  std::vector<uint8_t> der(80);
  size_t len = der.size();
  EVP_DigestSign(md, der.data(), &len, kMessage, sizeof kMessage);
  der.resize(len);
  EVP_MD_CTX_free(md);
  return der;
}

void BM_sm2_keypair_from_random(benchmark::State &state)
{
  uint8_t pub[64];
  for (auto _ : state)
    benchmark::DoNotOptimize(sm2_keypair_from_random(pub, kPriv));
}
BENCHMARK(BM_sm2_keypair_from_random)->Unit(benchmark::kMicrosecond);

void BM_openssl_sm2_keygen(benchmark::State &state)
{
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY_keygen_init(ctx);
  for (auto _ : state) {
    EVP_PKEY *key = nullptr;
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_free(key);
  }
  EVP_PKEY_CTX_free(ctx);
}
BENCHMARK(BM_openssl_sm2_keygen)->Unit(benchmark::kMicrosecond);

void BM_sm2_sign_message(benchmark::State &state)
{
  uint8_t sig[64];
  for (auto _ : state)
    benchmark::DoNotOptimize(sm2_sign_message(sig, kMessage, sizeof kMessage, "", 1, kPriv, kNonce));
}
BENCHMARK(BM_sm2_sign_message)->Unit(benchmark::kMicrosecond);

void BM_openssl_sm2_sign(benchmark::State &state)
{
  Keys keys;
  for (auto _ : state)
    benchmark::DoNotOptimize(openssl_sign(keys.pkey));
}
BENCHMARK(BM_openssl_sm2_sign)->Unit(benchmark::kMicrosecond);

void BM_sm2_verify_message(benchmark::State &state)
{
  Keys keys;
  uint8_t sig[64];
  sm2_sign_message(sig, kMessage, sizeof kMessage, "", 1, kPriv, kNonce);
  for (auto _ : state)
    benchmark::DoNotOptimize(sm2_verify_message(sig, kMessage, sizeof kMessage, "", 1, keys.pub));
}
BENCHMARK(BM_sm2_verify_message)->Unit(benchmark::kMicrosecond);

void BM_openssl_sm2_verify(benchmark::State &state)
{
  Keys keys;
  std::vector<uint8_t> der = openssl_sign(keys.pkey);
  for (auto _ : state) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    EVP_DigestVerifyInit_ex(md, &pctx, "SM3", nullptr, nullptr, keys.pkey, nullptr);
    EVP_PKEY_CTX_set1_id(pctx, "", 0);
    benchmark::DoNotOptimize(EVP_DigestVerify(md, der.data(), der.size(), kMessage, sizeof kMessage));
    EVP_MD_CTX_free(md);
  }
}
BENCHMARK(BM_openssl_sm2_verify)->Unit(benchmark::kMicrosecond);

void BM_sm2_encrypt_core_32(benchmark::State &state)
{
  Keys keys;
  uint8_t out[32 + 97];
  for (auto _ : state) {
    uint32_t len = sizeof out;
    benchmark::DoNotOptimize(sm2_encrypt_core(out, &len, keys.pub, kNonce, kMessage, sizeof kMessage));
  }
}
BENCHMARK(BM_sm2_encrypt_core_32)->Unit(benchmark::kMicrosecond);

void BM_openssl_sm2_encrypt_32(benchmark::State &state)
{
  Keys keys;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(keys.pkey, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  uint8_t out[256];
  for (auto _ : state) {
    size_t len = sizeof out;
    benchmark::DoNotOptimize(EVP_PKEY_encrypt(ctx, out, &len, kMessage, sizeof kMessage));
  }
  EVP_PKEY_CTX_free(ctx);
}
BENCHMARK(BM_openssl_sm2_encrypt_32)->Unit(benchmark::kMicrosecond);

void BM_sm2_decrypt_core_32(benchmark::State &state)
{
  Keys keys;
  uint8_t cipher[32 + 97];
  uint32_t clen = sizeof cipher;
  sm2_encrypt_core(cipher, &clen, keys.pub, kNonce, kMessage, sizeof kMessage);
  uint8_t out[32];
  for (auto _ : state) {
    uint32_t len = sizeof out;
    benchmark::DoNotOptimize(sm2_decrypt_core(out, &len, cipher, (int32_t)clen, kPriv));
  }
}
BENCHMARK(BM_sm2_decrypt_core_32)->Unit(benchmark::kMicrosecond);

void BM_openssl_sm2_decrypt_32(benchmark::State &state)
{
  Keys keys;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(keys.pkey, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  uint8_t der[256];
  size_t der_len = sizeof der;
  EVP_PKEY_encrypt(ctx, der, &der_len, kMessage, sizeof kMessage);
  EVP_PKEY_decrypt_init(ctx);
  uint8_t out[64];
  for (auto _ : state) {
    size_t len = sizeof out;
    benchmark::DoNotOptimize(EVP_PKEY_decrypt(ctx, out, &len, der, der_len));
  }
  EVP_PKEY_CTX_free(ctx);
}
BENCHMARK(BM_openssl_sm2_decrypt_32)->Unit(benchmark::kMicrosecond);

}  // namespace
