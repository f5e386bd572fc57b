// The cost of a request through teesim, beside OpenSSL hashing the same
// 4096 bytes in-process for scale: with the test TA, and with crypto_engine
// as the build's TA flags make it (a fresh instance per session, or one
// shared instance kept alive).
//   teesim-run --ta-dir <build>/ta-bin -- bench_teesim

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <tee_client_api.h>

#include "crypto_engine_ta.h"
#include "echo_ta.h"

namespace {

const TEEC_UUID kEchoTa = ECHO_TA_SINGLE_UUID;
const TEEC_UUID kCryptoTa = CRYPTO_TA_UUID_VALUE;

// Opens a context and a session to ta (the test TA unless told); false (the
// benchmark skipped) without a daemon or the TA.
bool open_session(benchmark::State &state, TEEC_Context *ctx, TEEC_Session *sess, const TEEC_UUID &ta = kEchoTa) {
  uint32_t origin;
  if (TEEC_InitializeContext(nullptr, ctx) == TEEC_SUCCESS) {
    if (TEEC_OpenSession(ctx, sess, &ta, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin) == TEEC_SUCCESS) return true;
    TEEC_FinalizeContext(ctx);
  }
  state.SkipWithError("no teesim daemon or no such TA");
  return false;
}

// crypto_engine's 16 random bytes, as the library asks for them.
TEEC_Result random16(TEEC_Session *sess, uint8_t (&out)[16]) {
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_VALUE_OUTPUT);
  op.params[0].value.a = sizeof out;
  op.params[1].tmpref = {out, sizeof out};
  uint32_t origin;
  TEEC_Result r = TEEC_InvokeCommand(sess, CMD_GEN_RANDOM, &op, &origin);
  benchmark::DoNotOptimize(out);
  return r;
}

// One session's opening, one ECHO_CMD_COUNT, the closing: what a
// single-shot library call costs, the TA instance's creation and end
// included. False (the benchmark skipped) without a daemon or the test TA.
bool open_invoke_close(benchmark::State &state) {
  TEEC_Context ctx;
  TEEC_Session sess;
  uint32_t origin;
  if (!open_session(state, &ctx, &sess)) return false;
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  TEEC_InvokeCommand(&sess, ECHO_CMD_COUNT, &op, &origin);
  benchmark::DoNotOptimize(op.params[0].value.a);
  TEEC_CloseSession(&sess);
  TEEC_FinalizeContext(&ctx);
  return true;
}

// Calls back to back: each also waits for the TA process the daemon
// started, for it, at the call before.
void BM_OpenInvokeClose(benchmark::State &state) {
  for (auto _ : state)
    if (!open_invoke_close(state)) return;
}
BENCHMARK(BM_OpenInvokeClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with a pause of 5 ms, not timed, before each call: what a caller
// sees whose calls come now and then, once the daemon has had the time to
// make the next TA process ready.
void BM_OpenInvokeCloseSpaced(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    usleep(5000);
    state.ResumeTiming();
    if (!open_invoke_close(state)) return;
  }
}
BENCHMARK(BM_OpenInvokeCloseSpaced)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One ECHO_CMD_COUNT on an open session: the yardstick for the opening above.
void BM_InvokeOpenSession(benchmark::State &state) {
  TEEC_Context ctx;
  TEEC_Session sess;
  uint32_t origin;
  if (!open_session(state, &ctx, &sess)) return;
  for (auto _ : state) {
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    if (TEEC_InvokeCommand(&sess, ECHO_CMD_COUNT, &op, &origin) != TEEC_SUCCESS) {
      state.SkipWithError("invocation failed");
      break;
    }
    benchmark::DoNotOptimize(op.params[0].value.a);
  }
  TEEC_CloseSession(&sess);
  TEEC_FinalizeContext(&ctx);
}
BENCHMARK(BM_InvokeOpenSession)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One invocation on an open session with a 4096-byte INOUT memref.
void BM_InvokeInout4096(benchmark::State &state) {
  TEEC_Context ctx;
  TEEC_Session sess;
  uint32_t origin;
  if (!open_session(state, &ctx, &sess)) return;
  std::vector<uint8_t> buf(4096, 0x5A);
  for (auto _ : state) {
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = {buf.data(), buf.size()};
    if (TEEC_InvokeCommand(&sess, ECHO_CMD_ECHO, &op, &origin) != TEEC_SUCCESS) {
      state.SkipWithError("invocation failed");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
  TEEC_CloseSession(&sess);
  TEEC_FinalizeContext(&ctx);
}
BENCHMARK(BM_InvokeInout4096)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A one-shot call of the library to crypto_engine: open, 16 random bytes,
// close. With the seed's flags every session creates an instance in a
// process made ready ahead; a shared instance kept alive only opens and
// closes a session.
void BM_CryptoOpenRandomClose(benchmark::State &state) {
  for (auto _ : state) {
    TEEC_Context ctx;
    TEEC_Session sess;
    if (!open_session(state, &ctx, &sess, kCryptoTa)) return;
    uint8_t out[16];
    TEEC_Result r = random16(&sess, out);
    TEEC_CloseSession(&sess);
    TEEC_FinalizeContext(&ctx);
    if (r != TEEC_SUCCESS) {
      state.SkipWithError("random failed");
      return;
    }
  }
}
BENCHMARK(BM_CryptoOpenRandomClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same 16 random bytes on an open crypto_engine session: the yardstick
// for the one-shot call.
void BM_CryptoRandomOpenSession(benchmark::State &state) {
  TEEC_Context ctx;
  TEEC_Session sess;
  if (!open_session(state, &ctx, &sess, kCryptoTa)) return;
  for (auto _ : state) {
    uint8_t out[16];
    if (random16(&sess, out) != TEEC_SUCCESS) {
      state.SkipWithError("random failed");
      break;
    }
  }
  TEEC_CloseSession(&sess);
  TEEC_FinalizeContext(&ctx);
}
BENCHMARK(BM_CryptoRandomOpenSession)->Unit(benchmark::kMicrosecond)->UseRealTime();

// For scale: OpenSSL's SM3 over the same 4096 bytes, in-process.
void BM_OpenSSL_SM3_4096(benchmark::State &state) {
  std::vector<uint8_t> buf(4096, 0x5A);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_Digest(buf.data(), buf.size(), digest, &len, EVP_sm3(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_OpenSSL_SM3_4096)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  if (!getenv("TEESIM_SOCKET")) fputs("bench_teesim: TEESIM_SOCKET is not set; run it under teesim-run\n", stderr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
