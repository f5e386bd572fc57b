// crypto_engine answers whatever a client sends: random requests from a fixed
// seed, mostly well-formed enough to pass the first checks and sometimes
// carrying keys, signatures, ciphertexts and context blobs from earlier
// answers so that the deeper code runs on them too.
#include <gtest/gtest.h>
#include "tee_ta_api.h"

#include <algorithm>
#include <map>
#include <set>

#include "crypto_engine_ta.h"
#include "random_requests.h"
#include "teesim_ta_core.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint64_t kSeed = 0x5eed0c0ffee2026ull;
constexpr int kRequests = 20000;
constexpr int kBatch = 500; /* requests per captured stretch of trace output */
constexpr size_t kTaDataSize = 32 * 1024;

/* The commands, their types words, the exact sizes of their fixed-size
 * memrefs (0: variable or a value), the results each may answer, and how
 * often each is drawn: an SM2 command that passes its checks costs
 * milliseconds of point arithmetic, so those are drawn less often to keep
 * the run short under the sanitizers. */
struct command_shape {
  uint32_t id;
  uint32_t types;
  uint32_t exact[3];
  std::set<TEE_Result> results;
  uint32_t weight;
};

const TEE_Result kOk = TEE_SUCCESS, kBad = TEE_ERROR_BAD_PARAMETERS, kGeneric = TEE_ERROR_GENERIC,
                 kShort = TEE_ERROR_SHORT_BUFFER, kNoMem = TEE_ERROR_OUT_OF_MEMORY,
                 kUnsupported = TEE_ERROR_NOT_SUPPORTED, kStatus = VT_ERR_TA_STATUS;

const command_shape kShapes[] = {
    {CMD_SM2_GEN_KEY, 0x2006, {96, 0, 0}, {kOk, kBad, kGeneric}, 1},
    {CMD_SM2_SIGN, 0x2655, {96, 0, 64}, {kOk, kBad, kGeneric}, 1},
    {CMD_SM2_VERIFY, 0x2555, {64, 0, 64}, {kOk, kBad}, 1},
    {CMD_SM2_ENCRYPT, 0x2655, {64, 0, 0}, {kOk, kBad, kGeneric, kShort, kNoMem}, 1},
    {CMD_SM2_DECRYPT, 0x2655, {96, 0, 0}, {kOk, kBad, kGeneric, kShort, kNoMem, kStatus}, 1},
    {CMD_SM3_INIT, 0x2006, {128, 0, 0}, {kOk, kBad}, 24},
    {CMD_SM3_UPDATE, 0x2057, {128, 0, 0}, {kOk, kBad}, 24},
    {CMD_SM3_DO_FINAL, 0x2065, {128, 32, 0}, {kOk, kBad}, 24},
    {CMD_SM4_INIT, 0x2651, {0, 32, 256}, {kOk, kBad, kUnsupported}, 24},
    {CMD_SM4_UPDATE, 0x3657, {256, 0, 0}, {kOk, kBad, kUnsupported, kShort, kNoMem, kStatus}, 24},
    {CMD_GEN_RANDOM, 0x2061, {0, 0, 0}, {kOk, kBad, kNoMem}, 24},
    {CMD_SM2_SIGN_WITH_ID, 0x2655, {0, 0, 64}, {kOk, kBad, kGeneric}, 1},
    {CMD_SM2_VERIFY_WITH_ID, 0x2555, {0, 0, 64}, {kOk, kBad}, 1},
    {CMD_SM2_SIGN_DIGEST, 0x2655, {96, 32, 64}, {kOk, kBad, kGeneric}, 1},
    {CMD_SM2_VERIFY_DIGEST, 0x2555, {64, 32, 64}, {kOk, kBad}, 1},
};

const command_shape &draw_shape(request_rng &rng) {
  uint32_t total = 0;
  for (const command_shape &s : kShapes) total += s.weight;
  uint32_t pick = rng.below(total);
  for (const command_shape &s : kShapes) {
    if (pick < s.weight) return s;
    pick -= s.weight;
  }
  return kShapes[0];
}

/* IDs next to the valid ones, and the extremes. */
constexpr uint32_t kUnknownIds[] = {0, 6, 10, 14, 20, 23, 30, 32, 0xFFFFFFFFu};

/* Material from earlier answers, to reach past the size checks. */
struct signed_message {
  bytes pub, msg, sig;
};
struct sealed_message {
  bytes keypair, plain, cipher;
};
struct corpus {
  std::vector<bytes> keypairs, sm3_blobs, sm4_blobs;
  std::vector<signed_message> signatures;
  std::vector<sealed_message> ciphertexts;
};

/* Keeps at most 16 entries, replacing one at random when full. */
template <typename T>
void keep(request_rng &rng, std::vector<T> &pool, T item) {
  if (pool.size() < 16)
    pool.push_back(std::move(item));
  else
    pool[rng.below(16)] = std::move(item);
}

template <typename T>
const T &any_of(request_rng &rng, const std::vector<T> &pool) {
  return pool[rng.below(static_cast<uint32_t>(pool.size()))];
}

bytes public_half(const bytes &keypair) { return bytes(keypair.begin() + 32, keypair.end()); }

/* What the test knows in advance of a request built from the corpus. */
struct expectation {
  enum kind { none, valid_signature, invalid_signature, decrypts, undecryptable } what = none;
  bytes keypair; /* used in P0, for what its answer is kept as */
  bytes plain;   /* decrypts: the plaintext */
};

uint32_t some_capacity(request_rng &rng, uint32_t needed) {
  switch (rng.below(3)) {
    case 0: return needed == 0 ? 0 : needed - 1;
    case 1: return needed;
    default: return needed + rng.below(64);
  }
}

/* Gives the request contents from the corpus, for the commands where that
 * reaches code the random bytes do not. */
expectation deepen(request_rng &rng, const corpus &c, fuzz_request &r) {
  expectation e;
  switch (r.command) {
    case CMD_SM2_SIGN:
    case CMD_SM2_SIGN_DIGEST:
      if (c.keypairs.empty()) break;
      e.keypair = any_of(rng, c.keypairs);
      r.set_memref(0, e.keypair);
      break;
    case CMD_SM2_SIGN_WITH_ID:
    case CMD_SM2_VERIFY_WITH_ID: {
      /* A key of the corpus (its public half for verification) and an
       * identifier of a boundary length, the longest and one more among
       * them. */
      if (c.keypairs.empty()) break;
      bytes key = any_of(rng, c.keypairs);
      if (r.command == CMD_SM2_VERIFY_WITH_ID) key = public_half(key);
      static const uint32_t id_sizes[] = {0, 1, 16, SM2_ID_MAX_SIZE, SM2_ID_MAX_SIZE + 1};
      const bytes id = rng.bytes(id_sizes[rng.below(5)]);
      key.insert(key.end(), id.begin(), id.end());
      r.set_memref(0, key);
      break;
    }
    case CMD_SM2_VERIFY: {
      if (c.signatures.empty()) break;
      signed_message s = any_of(rng, c.signatures);
      e.what = expectation::valid_signature;
      if (rng.percent(40)) {
        rng.flip_one_byte(rng.percent(50) && !s.msg.empty() ? s.msg : s.sig);
        e.what = expectation::invalid_signature;
      }
      r.set_memref(0, s.pub);
      r.set_memref(1, s.msg);
      r.set_memref(2, s.sig);
      break;
    }
    case CMD_SM2_ENCRYPT:
      if (c.keypairs.empty()) break;
      e.keypair = any_of(rng, c.keypairs);
      r.set_memref(0, public_half(e.keypair));
      r.set_random_memref(rng, 2, some_capacity(rng, r.params[1].memref.size + SM2_CIPHER_OVERHEAD));
      break;
    case CMD_SM2_DECRYPT: {
      if (c.ciphertexts.empty()) break;
      sealed_message s = any_of(rng, c.ciphertexts);
      e.what = expectation::decrypts;
      e.plain = s.plain;
      if (rng.percent(40)) {
        rng.flip_one_byte(s.cipher);
        e.what = expectation::undecryptable;
      }
      r.set_memref(0, s.keypair);
      r.set_memref(1, s.cipher);
      const uint32_t capacity = some_capacity(rng, static_cast<uint32_t>(s.plain.size()));
      r.set_random_memref(rng, 2, capacity);
      if (capacity < s.plain.size()) e.what = expectation::none;
      break;
    }
    case CMD_SM3_UPDATE:
    case CMD_SM3_DO_FINAL:
      if (!c.sm3_blobs.empty()) r.set_memref(0, any_of(rng, c.sm3_blobs));
      break;
    case CMD_SM4_INIT: {
      static const uint32_t choices[] = {0, 1, 2, 0x100, 0x101, 0xFFFFFFFFu};
      r.set_value(0, choices[rng.below(6)], choices[rng.below(6)]);
      break;
    }
    case CMD_SM4_UPDATE: {
      if (!c.sm4_blobs.empty()) r.set_memref(0, any_of(rng, c.sm4_blobs));
      const uint32_t n = 16 * rng.below(257);
      r.set_random_memref(rng, 1, n);
      r.set_random_memref(rng, 2, some_capacity(rng, n));
      r.set_value(3, rng.below(3), rng.word());
      break;
    }
    case CMD_GEN_RANDOM: r.set_value(0, r.params[1].memref.size, rng.word()); break;
    default: break;
  }
  return e;
}

fuzz_request random_request(request_rng &rng, const command_shape *&shape) {
  fuzz_request r;
  shape = &draw_shape(rng);
  r.command = rng.percent(92) ? shape->id : kUnknownIds[rng.below(sizeof kUnknownIds / sizeof kUnknownIds[0])];
  if (r.command != shape->id) shape = nullptr;
  r.types = rng.types_near(shape ? shape->types : 0x2655);
  r.fill_by_types(rng);
  if (!shape) return r;
  for (int i = 0; i < 3; ++i) {
    if (shape->exact[i] != 0 && r.is_memref(i) && rng.percent(75)) r.set_random_memref(rng, i, shape->exact[i]);
  }
  return r;
}

/* Keeps what a successful answer gives for later requests. */
void harvest(request_rng &rng, corpus &c, const fuzz_request &r, const expectation &e) {
  switch (r.command) {
    case CMD_SM2_GEN_KEY: keep(rng, c.keypairs, r.output(0)); break;
    case CMD_SM2_SIGN:
      if (!e.keypair.empty()) keep(rng, c.signatures, {public_half(e.keypair), r.buffer[1], r.output(2)});
      break;
    case CMD_SM2_ENCRYPT:
      if (!e.keypair.empty())
        keep(rng, c.ciphertexts,
             {e.keypair, r.buffer[1], bytes(r.buffer[2].begin(), r.buffer[2].begin() + r.params[3].value.b)});
      break;
    case CMD_SM3_INIT:
    case CMD_SM3_UPDATE: keep(rng, c.sm3_blobs, r.output(0)); break;
    case CMD_SM4_INIT: keep(rng, c.sm4_blobs, r.output(2)); break;
    case CMD_SM4_UPDATE: keep(rng, c.sm4_blobs, r.output(0)); break;
    default: break;
  }
}

/* "" when P3.a holds the status word the answer calls for: the verdict of a
 * verification, beside VT_ERR_TA_STATUS SM2_ERR_CIPHERTEXT_TOO_SHORT or,
 * for the last piece of an SM4 stream, SM4_ERR_BAD_PADDING, else 0 (the
 * word never carries over from an earlier command). */
std::string status_word_error(TEE_Result res, const request_snapshot &sent, const fuzz_request &r) {
  const uint32_t status = r.params[3].value.a;
  if (res == kStatus) {
    if (r.command == CMD_SM2_DECRYPT && status == SM2_ERR_CIPHERTEXT_TOO_SHORT &&
        sent.params[1].memref.size <= SM2_CIPHER_OVERHEAD)
      return "";
    if (r.command == CMD_SM4_UPDATE && status == SM4_ERR_BAD_PADDING && sent.params[3].value.a != 0) return "";
    return "VT_ERR_TA_STATUS without a too-short ciphertext or a last SM4 piece";
  }
  const bool verification =
      r.command == CMD_SM2_VERIFY || r.command == CMD_SM2_VERIFY_WITH_ID || r.command == CMD_SM2_VERIFY_DIGEST;
  if ((verification && res == kOk) ? status <= 1 : status == 0) return "";
  return "status word " + std::to_string(status) + " beside " + result_name(res);
}

/* "" when a failed command handed back no output: every memref size as
 * sent, P3.b of SM2 encryption and decryption as sent, the SM4 blob and
 * output as they were (P2.buf of SM2 decryption may hold intermediate
 * bytes). */
std::string failure_changes(const request_snapshot &sent, const fuzz_request &r) {
  for (int i = 0; i < 3; ++i) {
    if (r.is_memref(i) && r.params[i].memref.size != sent.params[i].memref.size)
      return "a failed command changed the size of P" + std::to_string(i);
  }
  if ((r.command == CMD_SM2_ENCRYPT || r.command == CMD_SM2_DECRYPT) && r.params[3].value.b != sent.params[3].value.b)
    return "a failed command changed P3.b";
  if (r.command == CMD_SM4_UPDATE && r.buffer[0] != sent.contents[0]) return "a failed update changed the blob";
  if (r.command == CMD_SM4_UPDATE && r.buffer[2] != sent.contents[2]) return "a failed update wrote output";
  return "";
}

/* "" when the answer keeps every promise; else the broken one. */
std::string check_answer(TEE_Result res, const command_shape *shape, const request_snapshot &sent,
                         const fuzz_request &r, const expectation &e, size_t live_blocks) {
  if (live_blocks != 0) return std::to_string(live_blocks) + " heap block(s) outlived the command";
  if (!shape) {
    if (res != kUnsupported) return "unknown command answered " + result_name(res);
    return changes_to(sent, r);
  }
  if (!shape->results.count(res)) return "answered " + result_name(res);
  std::string broken = input_changes(sent, r);
  if (!broken.empty()) return broken;
  /* Every refusal with TEE_ERROR_BAD_PARAMETERS comes from the types word or
   * a size, before anything is written. */
  if (res == kBad || r.types != shape->types) {
    if (res != kBad) return "a refused types word answered " + result_name(res);
    return changes_to(sent, r);
  }
  broken = status_word_error(res, sent, r);
  if (!broken.empty()) return broken;
  broken = res == kOk ? oversized_outputs(sent, r) : failure_changes(sent, r);
  if (!broken.empty()) return broken;
  switch (e.what) {
    case expectation::valid_signature:
      if (res != kOk || r.params[3].value.a != 0) return "a signature of this TA was not found valid";
      break;
    case expectation::invalid_signature:
      if (res != kOk || r.params[3].value.a != 1) return "an altered signature was not found invalid";
      break;
    case expectation::decrypts:
      if (res != kOk || r.params[3].value.b != e.plain.size() ||
          !std::equal(e.plain.begin(), e.plain.end(), r.buffer[2].begin()))
        return "a ciphertext of this TA did not decrypt to its plaintext";
      break;
    case expectation::undecryptable:
      if (res != kGeneric) return "an altered ciphertext answered " + result_name(res);
      break;
    case expectation::none: break;
  }
  return "";
}

TEST(CryptoEngineRobustness, EveryRandomRequestGetsADocumentedAnswerAndLeavesNothingBehind) {
  teesim_heap_init(kTaDataSize);
  request_rng rng(kSeed);
  corpus c;
  std::map<uint32_t, int> successes;
  std::string broken;
  std::string culprit;
  for (int start = 0; start < kRequests && broken.empty(); start += kBatch) {
    testing::internal::CaptureStderr();
    for (int i = start; i < start + kBatch && broken.empty(); ++i) {
      const command_shape *shape = nullptr;
      fuzz_request r = random_request(rng, shape);
      expectation e;
      if (shape && r.types == shape->types && rng.percent(50)) e = deepen(rng, c, r);
      const request_snapshot sent(r);
      const std::string sent_text = r.describe();
      const TEE_Result res = TA_InvokeCommandEntryPoint(nullptr, r.command, r.types, r.params);
      broken = check_answer(res, shape, sent, r, e, teesim_heap_live_blocks());
      if (!broken.empty()) {
        culprit = "request " + std::to_string(i) + ": " + sent_text;
      } else if (res == kOk && shape) {
        ++successes[r.command];
        harvest(rng, c, r, e);
      }
    }
    testing::internal::GetCapturedStderr();
  }
  ASSERT_EQ(broken, "") << "seed 0x" << std::hex << kSeed << std::dec << ", " << culprit;
  /* The run reached past the checks of every command. */
  for (const command_shape &s : kShapes) EXPECT_GT(successes[s.id], 0) << "command " << s.id;
}

/* Lengths the random run never reaches: buffers that the 32768-byte heap
 * cannot hold. Each command is refused with its documented result, writes
 * nothing back and leaves no block behind. */
struct exhaustion_case {
  const char *what;
  uint32_t command;
  uint32_t types;
  uint32_t sizes[3]; /* memref sizes of P0..P2; P0 of the random command is its value */
  TEE_Result expected;
};

const exhaustion_case kExhaustion[] = {
    {"encryption of 32768 bytes", CMD_SM2_ENCRYPT, 0x2655, {64, 32768, 32768 + 96}, kNoMem},
    {"decryption of 32768 bytes", CMD_SM2_DECRYPT, 0x2655, {96, 32768, 32768}, kNoMem},
    {"32769 random bytes", CMD_GEN_RANDOM, 0x2061, {32769, 32769, 0}, kNoMem},
    /* The identity digest and the message are hashed in one heap buffer. */
    {"signing a 32768-byte message", CMD_SM2_SIGN, 0x2655, {96, 32768, 64}, kGeneric},
};

TEST(CryptoEngineRobustness, RequestsLargerThanTheHeapAreRefusedAndLeaveNothing) {
  request_rng rng(kSeed);
  for (const exhaustion_case &c : kExhaustion) {
    teesim_heap_init(kTaDataSize);
    fuzz_request r;
    r.command = c.command;
    r.types = c.types;
    r.fill_by_types(rng);
    for (int i = 0; i < 3; ++i) {
      if (r.is_memref(i)) r.set_random_memref(rng, i, c.sizes[i]);
    }
    if (c.command == CMD_GEN_RANDOM) r.set_value(0, c.sizes[0], 0);
    /* A key pair this TA made, so that nothing but the length can fail. */
    if (c.command == CMD_SM2_SIGN || c.command == CMD_SM2_DECRYPT || c.command == CMD_SM2_ENCRYPT) {
      fuzz_request gen;
      gen.command = CMD_SM2_GEN_KEY;
      gen.types = 0x2006;
      gen.fill_by_types(rng);
      gen.set_random_memref(rng, 0, SM2_KEYPAIR_SIZE);
      testing::internal::CaptureStderr();
      const TEE_Result made = TA_InvokeCommandEntryPoint(nullptr, gen.command, gen.types, gen.params);
      testing::internal::GetCapturedStderr();
      ASSERT_EQ(made, kOk);
      r.set_memref(0, c.command == CMD_SM2_ENCRYPT ? public_half(gen.buffer[0]) : gen.buffer[0]);
    }
    const request_snapshot sent(r);
    testing::internal::CaptureStderr();
    const TEE_Result res = TA_InvokeCommandEntryPoint(nullptr, r.command, r.types, r.params);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result_name(res), result_name(c.expected)) << c.what;
    EXPECT_EQ(teesim_heap_live_blocks(), 0u) << c.what;
    if (c.command == CMD_GEN_RANDOM) {
      EXPECT_EQ(changes_to(sent, r), "") << c.what;
    } else {
      EXPECT_EQ(failure_changes(sent, r), "") << c.what;
      EXPECT_EQ(r.params[3].value.a, 0u) << c.what;
      EXPECT_EQ(r.buffer[2], sent.contents[2]) << c.what << ": output written";
    }
  }
}

}  // namespace
