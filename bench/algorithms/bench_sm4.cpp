// SM4 of the TA beside OpenSSL's EVP SM4 (table-based), ECB and CBC over a
// 4 KiB request (the largest piece one command carries), in both
// directions; and CBC encryption in each one-block-at-a-time form of
// sm4_serial.h this machine runs (the TA uses the fastest).
#include "sm4.h"
#include "sm4_serial.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

constexpr size_t request_bytes = 4096;
const uint8_t bench_key[16] = { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10 };

enum Mode { ecb, cbc };

// range(0): Mode; range(1): 1 to encrypt, 0 to decrypt.
void BM_Sm4Ta(benchmark::State &state)
{
  const bool cbc_mode = state.range(0) == cbc;
  const bool encrypt = state.range(1) != 0;
  sm4_key_schedule schedule;
  if (encrypt)
    sm4_set_encrypt_key(&schedule, bench_key);
  else
    sm4_set_decrypt_key(&schedule, bench_key);
  std::vector<uint8_t> in(request_bytes, 0xA5), out(request_bytes);
  uint8_t iv[16] = {};
  for (auto _ : state) {
    if (cbc_mode)
      sm4_cbc_crypt(&schedule, schedule.direction, request_bytes, iv, in.data(), out.data());
    else
      sm4_ecb_crypt(&schedule, request_bytes, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request_bytes));
}

void BM_Sm4OpenSsl(benchmark::State &state)
{
  const bool encrypt = state.range(1) != 0;
  EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, state.range(0) == cbc ? "SM4-CBC" : "SM4-ECB", nullptr);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> in(request_bytes, 0xA5), out(request_bytes);
  const uint8_t iv[16] = {};
  int len = 0;
  if (EVP_CipherInit_ex(ctx, cipher, nullptr, bench_key, iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1)
    state.SkipWithError("EVP SM4 init failed");
  for (auto _ : state) {
    if (EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(request_bytes)) != 1) {
      state.SkipWithError("EVP SM4 failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request_bytes));
}

// range(0): the sm4_serial_form.
void BM_Sm4TaSerialForm(benchmark::State &state)
{
  const auto form = static_cast<int32_t>(state.range(0));
  if (!sm4_serial_form_available(form)) {
    state.SkipWithError("form not available here");
    return;
  }
  sm4_key_schedule schedule;
  sm4_set_encrypt_key(&schedule, bench_key);
  std::vector<uint8_t> in(request_bytes, 0xA5), out(request_bytes);
  uint8_t iv[16] = {};
  for (auto _ : state) {
    sm4_serial_chained_form(form, schedule.round_keys, request_bytes, iv, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request_bytes));
}

void mode_and_direction(benchmark::internal::Benchmark *b)
{
  b->ArgNames({ "cbc", "encrypt" });
  for (int mode : { ecb, cbc })
    for (int encrypt : { 1, 0 })
      b->Args({ mode, encrypt });
}

}  // namespace

BENCHMARK(BM_Sm4Ta)->Apply(mode_and_direction);
BENCHMARK(BM_Sm4OpenSsl)->Apply(mode_and_direction);
BENCHMARK(BM_Sm4TaSerialForm)->ArgName("form")->DenseRange(0, SM4_SERIAL_FORMS - 1);
