// SM3 and SM4-CBC streams of 16 MiB in 4096-byte pieces, and SM2 signatures
// of 1 MiB, through libvorlu_tee and teesim, beside OpenSSL doing the same
// work in this process.
//
// Run under a private daemon:
//   teesim-run --ta-dir <build>/ta-bin -- <build>/bench/streams/bench_streams
// or with TEESIM_SOCKET naming a running teesimd. Each benchmark reports
// bytes_per_second; the ratio is OpenSSL's rate over the library's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

#include "vorlu_tee_client.h"

namespace {

constexpr size_t kStreamBytes = 16u << 20;
constexpr size_t kPiece = 4096;

const std::vector<uint8_t> &stream_data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kStreamBytes);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 131 + 7);
    return d;
  }();
  return data;
}

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

void BM_LibrarySm3Stream(benchmark::State &state) {
  const auto &data = stream_data();
  for (auto _ : state) {
    ALGO_SM3_CTX *ctx = nullptr;
    if (vorlu_tee_algo_sm3_init(&ctx) != 0) {
      state.SkipWithError("vorlu_tee_algo_sm3_init failed (is a teesim daemon reachable?)");
      return;
    }
    for (size_t off = 0; off < data.size(); off += kPiece)
      vorlu_tee_algo_sm3_update(ctx, VORLU_TEE_DATA{const_cast<uint8_t *>(data.data()) + off, kPiece});
    uint8_t digest[32];
    vorlu_tee_algo_sm3_finalize(ctx, digest);
    benchmark::DoNotOptimize(digest);
    free(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
}

void BM_OpenSslSm3Stream(benchmark::State &state) {
  const auto &data = stream_data();
  for (auto _ : state) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sm3(), nullptr);
    for (size_t off = 0; off < data.size(); off += kPiece) EVP_DigestUpdate(ctx, data.data() + off, kPiece);
    uint8_t digest[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, digest, &n);
    benchmark::DoNotOptimize(digest);
    EVP_MD_CTX_free(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
}

void BM_LibrarySm4CbcStream(benchmark::State &state) {
  const auto &data = stream_data();
  for (auto _ : state) {
    ALGO_SM4_CTX *ctx = nullptr;
    if (vorlu_tee_algo_sm4_init(&ctx, SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, kKey, kIv) != 0) {
      state.SkipWithError("vorlu_tee_algo_sm4_init failed (is a teesim daemon reachable?)");
      return;
    }
    for (size_t off = 0; off < data.size(); off += kPiece) {
      VORLU_TEE_DATA out{};
      const uint32_t last = off + kPiece == data.size() ? 1 : 0;
      vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT,
                                VORLU_TEE_DATA{const_cast<uint8_t *>(data.data()) + off, kPiece}, last, &out);
      benchmark::DoNotOptimize(out.dptr);
      free(out.dptr);
    }
    free(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
}

void BM_OpenSslSm4CbcStream(benchmark::State &state) {
  const auto &data = stream_data();
  std::vector<uint8_t> out(kPiece + 16);
  for (auto _ : state) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_sm4_cbc(), nullptr, kKey, kIv);
    int n = 0;
    for (size_t off = 0; off < data.size(); off += kPiece)
      EVP_EncryptUpdate(ctx, out.data(), &n, data.data() + off, kPiece);
    EVP_EncryptFinal_ex(ctx, out.data(), &n);
    benchmark::DoNotOptimize(out.data());
    EVP_CIPHER_CTX_free(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
}

// One 4096-byte piece on an open stream, per iteration: the cost of a piece
// through the library, libteec, the daemon and the TA, to set beside the
// handler alone (bench_handlers) and a bare round trip (bench_teesim).
void BM_LibrarySm3Piece(benchmark::State &state) {
  const auto &data = stream_data();
  ALGO_SM3_CTX *ctx = nullptr;
  if (vorlu_tee_algo_sm3_init(&ctx) != 0) {
    state.SkipWithError("vorlu_tee_algo_sm3_init failed (is a teesim daemon reachable?)");
    return;
  }
  for (auto _ : state)
    if (vorlu_tee_algo_sm3_update(ctx, VORLU_TEE_DATA{const_cast<uint8_t *>(data.data()), kPiece}) != 0) {
      state.SkipWithError("vorlu_tee_algo_sm3_update failed");
      break;
    }
  uint8_t digest[32];
  vorlu_tee_algo_sm3_finalize(ctx, digest);
  free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPiece));
}

void BM_LibrarySm4CbcPiece(benchmark::State &state) {
  const auto &data = stream_data();
  ALGO_SM4_CTX *ctx = nullptr;
  if (vorlu_tee_algo_sm4_init(&ctx, SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, kKey, kIv) != 0) {
    state.SkipWithError("vorlu_tee_algo_sm4_init failed (is a teesim daemon reachable?)");
    return;
  }
  for (auto _ : state) {
    VORLU_TEE_DATA out{};
    if (vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{const_cast<uint8_t *>(data.data()), kPiece},
                                  0, &out) != 0) {
      state.SkipWithError("vorlu_tee_algo_sm4_update failed");
      break;
    }
    free(out.dptr);
  }
  const uint8_t last[1] = {0};
  VORLU_TEE_DATA out{};
  vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{const_cast<uint8_t *>(last), 1}, 1, &out);
  free(out.dptr);
  free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPiece));
}

// SM2 signatures of a 1 MiB message under GM/T's identifier: the library
// forms e through the TA's SM3 stream and has the TA sign it, beside
// OpenSSL's DigestSign of the same message and identifier.
constexpr size_t kSignedBytes = 1u << 20;
const uint8_t kGmtId[] = {'1', '2', '3', '4', '5', '6', '7', '8', '1', '2', '3', '4', '5', '6', '7', '8'};

void BM_LibrarySm2SignMessage(benchmark::State &state) {
  uint8_t pub[64], pri[32], sig[64];
  if (vorlu_tee_algo_sm2_keygen(pub, pri) != 0) {
    state.SkipWithError("vorlu_tee_algo_sm2_keygen failed (is a teesim daemon reachable?)");
    return;
  }
  const VORLU_TEE_DATA msg{const_cast<uint8_t *>(stream_data().data()), kSignedBytes};
  const VORLU_TEE_DATA id{const_cast<uint8_t *>(kGmtId), sizeof kGmtId};
  for (auto _ : state)
    if (vorlu_tee_algo_sm2_sign_message(msg, id, pub, pri, sig) != 0) {
      state.SkipWithError("vorlu_tee_algo_sm2_sign_message failed");
      break;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSignedBytes));
}

void BM_OpenSslSm2SignMessage(benchmark::State &state) {
  EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  uint8_t sig[128];
  for (auto _ : state) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_CTX_set1_id(pctx, kGmtId, sizeof kGmtId);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    EVP_DigestSignInit(md, nullptr, EVP_sm3(), nullptr, key);
    size_t len = sizeof sig;
    benchmark::DoNotOptimize(EVP_DigestSign(md, sig, &len, stream_data().data(), kSignedBytes));
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
  }
  EVP_PKEY_free(key);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSignedBytes));
}

}  // namespace

BENCHMARK(BM_LibrarySm3Piece)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LibrarySm4CbcPiece)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LibrarySm3Stream)->Unit(benchmark::kMillisecond)->UseRealTime();
// OpenSSL in real time too: on a loaded machine its rate is what a caller
// waits for, as the library's is.
BENCHMARK(BM_OpenSslSm3Stream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibrarySm4CbcStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslSm4CbcStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibrarySm2SignMessage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslSm2SignMessage)->Unit(benchmark::kMillisecond)->UseRealTime();
