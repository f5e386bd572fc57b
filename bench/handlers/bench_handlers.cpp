/*
 * crypto_engine's commands through TA_InvokeCommandEntryPoint, in-process,
 * each beside the OpenSSL operation that does the same work. The TA's trace
 * lines (debug level) go to standard error; redirect it when reading the
 * figures: bench_handlers 2>/dev/null
 */
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

#include "crypto_engine_ta.h"
#include "teesim_ta_core.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes random_bytes(size_t n)
{
  bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  return b;
}

struct request {
  TEE_Param p[TEE_NUM_PARAMS] = {};
  void mem(int i, bytes &b)
  {
    p[i].memref.buffer = b.data();
    p[i].memref.size = static_cast<uint32_t>(b.size());
  }
};

TEE_Result invoke(uint32_t cmd, uint32_t types, request &r)
{
  return TA_InvokeCommandEntryPoint(nullptr, cmd, types, r.p);
}

constexpr size_t piece = 4096;

void ta_sm3_update(benchmark::State &state)
{
  teesim_heap_init(32768);
  bytes blob(128), data = random_bytes(piece);
  request init;
  init.mem(0, blob);
  invoke(CMD_SM3_INIT, 0x2006, init);
  for (auto _ : state) {
    request r;
    r.mem(0, blob);
    r.mem(1, data);
    benchmark::DoNotOptimize(invoke(CMD_SM3_UPDATE, 0x2057, r));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * piece);
}

void openssl_sm3_update(benchmark::State &state)
{
  bytes data = random_bytes(piece);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sm3(), nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_DigestUpdate(ctx, data.data(), data.size()));
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * piece);
}

void ta_sm4_cbc_update(benchmark::State &state)
{
  teesim_heap_init(32768);
  bytes key_iv = random_bytes(32), blob(256), in = random_bytes(piece), out(piece);
  request init;
  init.p[0].value.a = SM4_OPERATION_ENCRYPT;
  init.p[0].value.b = SM4_MODE_VALUE_CBC;
  init.mem(1, key_iv);
  init.mem(2, blob);
  invoke(CMD_SM4_INIT, 0x2651, init);
  for (auto _ : state) {
    request r;
    r.mem(0, blob);
    r.mem(1, in);
    r.mem(2, out);
    benchmark::DoNotOptimize(invoke(CMD_SM4_UPDATE, 0x3657, r));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * piece);
}

void openssl_sm4_cbc_update(benchmark::State &state)
{
  bytes key_iv = random_bytes(32), in = random_bytes(piece), out(piece + 16);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_sm4_cbc(), nullptr, key_iv.data(), key_iv.data() + 16);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int len = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())));
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * piece);
}

/* A key pair from command 1, as the SM2 benchmarks' input. */
bytes ta_key_pair()
{
  bytes pair(96);
  request r;
  r.mem(0, pair);
  invoke(CMD_SM2_GEN_KEY, 0x2006, r);
  return pair;
}

/* Signing a 256-byte message with command 2 (empty identifier) or 41
 * (GM/T's identifier), or its 32-byte digest with command 43. */
void ta_sign_with(benchmark::State &state, uint32_t command)
{
  teesim_heap_init(32768);
  bytes key = ta_key_pair(), msg = random_bytes(command == CMD_SM2_SIGN_DIGEST ? 32 : 256), sig(64);
  if (command == CMD_SM2_SIGN_WITH_ID) {
    static const char id[] = "1234567812345678";
    key.insert(key.end(), id, id + 16);
  }
  for (auto _ : state) {
    request r;
    r.mem(0, key);
    r.mem(1, msg);
    r.mem(2, sig);
    benchmark::DoNotOptimize(invoke(command, 0x2655, r));
  }
}

void ta_sm2_sign(benchmark::State &state)
{
  ta_sign_with(state, CMD_SM2_SIGN);
}
void ta_sm2_sign_with_id(benchmark::State &state)
{
  ta_sign_with(state, CMD_SM2_SIGN_WITH_ID);
}
void ta_sm2_sign_digest(benchmark::State &state)
{
  ta_sign_with(state, CMD_SM2_SIGN_DIGEST);
}

void ta_sm2_verify(benchmark::State &state)
{
  teesim_heap_init(32768);
  bytes pair = ta_key_pair(), msg = random_bytes(256), sig(64);
  request s;
  s.mem(0, pair);
  s.mem(1, msg);
  s.mem(2, sig);
  invoke(CMD_SM2_SIGN, 0x2655, s);
  bytes pub(pair.begin() + 32, pair.end());
  for (auto _ : state) {
    request r;
    r.mem(0, pub);
    r.mem(1, msg);
    r.mem(2, sig);
    benchmark::DoNotOptimize(invoke(CMD_SM2_VERIFY, 0x2555, r));
  }
}

void ta_sm2_encrypt(benchmark::State &state)
{
  teesim_heap_init(32768);
  bytes pair = ta_key_pair(), pub(pair.begin() + 32, pair.end()), msg = random_bytes(256), out(256 + 96);
  for (auto _ : state) {
    request r;
    r.mem(0, pub);
    r.mem(1, msg);
    r.mem(2, out);
    benchmark::DoNotOptimize(invoke(CMD_SM2_ENCRYPT, 0x2655, r));
  }
}

/* OpenSSL's SM2 with the same message size, keys made by OpenSSL. */
EVP_PKEY *openssl_sm2_key()
{
  EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY *key = nullptr;
  EVP_PKEY_keygen_init(kctx);
  EVP_PKEY_generate(kctx, &key);
  EVP_PKEY_CTX_free(kctx);
  return key;
}

void openssl_sm2_sign(benchmark::State &state)
{
  EVP_PKEY *key = openssl_sm2_key();
  bytes msg = random_bytes(256), sig(128);
  for (auto _ : state) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_CTX_set1_id(pctx, "", 0);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    EVP_DigestSignInit(md, nullptr, EVP_sm3(), nullptr, key);
    size_t len = sig.size();
    benchmark::DoNotOptimize(EVP_DigestSign(md, sig.data(), &len, msg.data(), msg.size()));
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
  }
  EVP_PKEY_free(key);
}

void openssl_sm2_encrypt(benchmark::State &state)
{
  EVP_PKEY *key = openssl_sm2_key();
  bytes msg = random_bytes(256), out(512);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  for (auto _ : state) {
    size_t len = out.size();
    benchmark::DoNotOptimize(EVP_PKEY_encrypt(ctx, out.data(), &len, msg.data(), msg.size()));
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
}

}  // namespace

BENCHMARK(ta_sm3_update);
BENCHMARK(openssl_sm3_update);
BENCHMARK(ta_sm4_cbc_update);
BENCHMARK(openssl_sm4_cbc_update);
BENCHMARK(ta_sm2_sign);
BENCHMARK(ta_sm2_sign_with_id);
BENCHMARK(ta_sm2_sign_digest);
BENCHMARK(openssl_sm2_sign);
BENCHMARK(ta_sm2_verify);
BENCHMARK(ta_sm2_encrypt);
BENCHMARK(openssl_sm2_encrypt);
