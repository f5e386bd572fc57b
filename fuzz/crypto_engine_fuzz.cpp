// crypto_engine's command entry point under libFuzzer.
//
// One input is a short session of requests. Each request picks a command,
// usually with its own types word, and fills every parameter from the
// input: values, memory references without a buffer, raw bytes, or (so that
// the fuzzer gets past the first checks) keys, signatures, ciphertexts and
// context blobs that earlier answers of the same input returned, as they
// were or with one byte changed. Every memory reference is its own heap
// block of exactly its size, so that the sanitizers see any access beyond
// it.
//
// Besides crashes, the target stops on: a heap block of the TA that
// outlives its command, and a successful answer that reports more output
// than the buffer held.
#include <fuzzer/FuzzedDataProvider.h>

#include <stdint.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tee_ta_api.h"

#include "crypto_engine_ta.h"
#include "ta_random.h"
#include "teesim_ta_core.h"

namespace {

using bytes = std::vector<uint8_t>;

struct command_shape {
  uint32_t id;
  uint32_t types;
};

constexpr command_shape commands[] = {
    {CMD_SM2_GEN_KEY, 0x2006},        {CMD_SM2_SIGN, 0x2655},        {CMD_SM2_VERIFY, 0x2555},
    {CMD_SM2_ENCRYPT, 0x2655},        {CMD_SM2_DECRYPT, 0x2655},     {CMD_SM3_INIT, 0x2006},
    {CMD_SM3_UPDATE, 0x2057},         {CMD_SM3_DO_FINAL, 0x2065},    {CMD_SM4_INIT, 0x2651},
    {CMD_SM4_UPDATE, 0x3657},         {CMD_GEN_RANDOM, 0x2061},      {CMD_SM2_SIGN_WITH_ID, 0x2655},
    {CMD_SM2_VERIFY_WITH_ID, 0x2555}, {CMD_SM2_SIGN_DIGEST, 0x2655}, {CMD_SM2_VERIFY_DIGEST, 0x2555},
};

// What earlier answers (and inputs) of this session left for later requests.
enum slot : uint8_t { key_pair, public_key, signature, message, ciphertext, plaintext, sm3_blob, sm4_blob, slot_count };

constexpr size_t max_requests = 12;
constexpr size_t max_memref = 4200;  // beyond the library's 4096-byte inputs

struct session {
  bytes slots[slot_count];
};

// The slot that usually feeds parameter i of command id, or slot_count.
slot natural_source(uint32_t id, int i) {
  switch (id) {
    case CMD_SM2_SIGN:
    case CMD_SM2_SIGN_WITH_ID: return i == 0 ? key_pair : i == 1 ? message : slot_count;
    case CMD_SM2_VERIFY:
    case CMD_SM2_VERIFY_WITH_ID: return i == 0 ? public_key : i == 1 ? message : i == 2 ? signature : slot_count;
    case CMD_SM2_SIGN_DIGEST: return i == 0 ? key_pair : slot_count;
    case CMD_SM2_VERIFY_DIGEST: return i == 0 ? public_key : i == 2 ? signature : slot_count;
    case CMD_SM2_ENCRYPT: return i == 0 ? public_key : i == 1 ? plaintext : slot_count;
    case CMD_SM2_DECRYPT: return i == 0 ? key_pair : i == 1 ? ciphertext : slot_count;
    case CMD_SM3_UPDATE:
    case CMD_SM3_DO_FINAL: return i == 0 ? sm3_blob : slot_count;
    case CMD_SM4_UPDATE: return i == 0 ? sm4_blob : slot_count;
    default: return slot_count;
  }
}

// The size an output (or a fixed-size input) of command id usually has,
// given the sizes of the parameters before it.
uint32_t natural_size(uint32_t id, int i, const uint32_t sizes[TEE_NUM_PARAMS]) {
  switch (id) {
    case CMD_SM2_GEN_KEY: return SM2_KEYPAIR_SIZE;
    case CMD_SM2_SIGN:
    case CMD_SM2_SIGN_WITH_ID: return i == 0 ? SM2_KEYPAIR_SIZE : SM2_SIGNATURE_SIZE;
    case CMD_SM2_VERIFY:
    case CMD_SM2_VERIFY_WITH_ID: return i == 0 ? SM2_PUBKEY_SIZE : SM2_SIGNATURE_SIZE;
    case CMD_SM2_SIGN_DIGEST: return i == 0 ? SM2_KEYPAIR_SIZE : i == 1 ? SM3_DIGEST_SIZE : SM2_SIGNATURE_SIZE;
    case CMD_SM2_VERIFY_DIGEST: return i == 0 ? SM2_PUBKEY_SIZE : i == 1 ? SM3_DIGEST_SIZE : SM2_SIGNATURE_SIZE;
    case CMD_SM2_ENCRYPT: return i == 0 ? SM2_PUBKEY_SIZE : sizes[1] + SM2_CIPHER_OVERHEAD;
    case CMD_SM2_DECRYPT:
      return i == 0 ? SM2_KEYPAIR_SIZE : sizes[1] > SM2_CIPHER_OVERHEAD ? sizes[1] - SM2_CIPHER_OVERHEAD : 0;
    case CMD_SM3_INIT:
    case CMD_SM3_UPDATE: return SM3_CONTEXT_BLOB_SIZE;
    case CMD_SM3_DO_FINAL: return i == 0 ? SM3_CONTEXT_BLOB_SIZE : SM3_DIGEST_SIZE;
    case CMD_SM4_INIT: return i == 1 ? SM4_KEY_IV_SIZE : SM4_CONTEXT_BLOB_SIZE;
    case CMD_SM4_UPDATE: return i == 0 ? SM4_CONTEXT_BLOB_SIZE : sizes[1];
    default: return 16;
  }
}

// A memory reference's contents: its own block of exactly size bytes (one
// byte is allocated for size 0, so that the buffer is not NULL).
struct memref_buffer {
  bytes data;
  uint32_t size = 0;
  bool null = false;
  void *pointer() { return null ? nullptr : data.data(); }
};

void fill_memref(FuzzedDataProvider &in, const session &s, uint32_t id, int i, const uint32_t sizes[TEE_NUM_PARAMS],
                 memref_buffer *m) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: /* a size without a buffer */
      m->null = true;
      m->size = in.ConsumeIntegralInRange<uint32_t>(0, 300);
      return;
    case 1: /* bytes from the input */
      m->data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, max_memref));
      break;
    case 2: { /* the usual source, or the usual size in zeros, give or take one */
      const slot from = natural_source(id, i);
      if (from != slot_count && !s.slots[from].empty()) {
        m->data = s.slots[from];
      } else {
        const int delta = in.ConsumeIntegralInRange<int>(-1, 1);
        m->data.assign(static_cast<size_t>(static_cast<int>(natural_size(id, i, sizes)) + delta) % (max_memref + 1), 0);
      }
      break;
    }
    default: { /* any slot, with one byte changed */
      m->data = s.slots[in.ConsumeIntegralInRange<int>(0, slot_count - 1)];
      if (!m->data.empty() && in.ConsumeBool())
        m->data[in.ConsumeIntegralInRange<size_t>(0, m->data.size() - 1)] ^= in.ConsumeIntegralInRange<uint8_t>(1, 255);
      break;
    }
  }
  m->size = static_cast<uint32_t>(m->data.size());
  if (m->data.empty()) m->data.resize(1);
}

uint32_t pick_value(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return in.ConsumeIntegralInRange<uint32_t>(0, 2);
    case 1: return in.ConsumeIntegralInRange<uint32_t>(0, 5000);
    default: return in.ConsumeIntegral<uint32_t>();
  }
}

bool is_memref(uint32_t type) {
  return type == TEE_PARAM_TYPE_MEMREF_INPUT || type == TEE_PARAM_TYPE_MEMREF_OUTPUT ||
         type == TEE_PARAM_TYPE_MEMREF_INOUT;
}

[[noreturn]] void fail(const char *what, uint32_t id) {
  std::fprintf(stderr, "crypto_engine fuzz: command %u: %s\n", id, what);
  abort();
}

bytes first_bytes(memref_buffer &m, uint32_t n) { return bytes(m.data.begin(), m.data.begin() + n); }

// Keeps what a successful answer returned for the requests after it.
void harvest(session &s, uint32_t id, TEE_Param params[TEE_NUM_PARAMS], memref_buffer m[TEE_NUM_PARAMS],
             const uint32_t sent[TEE_NUM_PARAMS]) {
  switch (id) {
    case CMD_SM2_GEN_KEY:
      s.slots[key_pair] = first_bytes(m[0], SM2_KEYPAIR_SIZE);
      s.slots[public_key] = bytes(m[0].data.begin() + SM2_PRIVKEY_SIZE, m[0].data.begin() + SM2_KEYPAIR_SIZE);
      break;
    case CMD_SM2_SIGN:
    case CMD_SM2_SIGN_WITH_ID:
      s.slots[signature] = first_bytes(m[2], SM2_SIGNATURE_SIZE);
      s.slots[message] = first_bytes(m[1], sent[1]);
      break;
    case CMD_SM2_SIGN_DIGEST: s.slots[signature] = first_bytes(m[2], SM2_SIGNATURE_SIZE); break;
    case CMD_SM2_ENCRYPT:
    case CMD_SM2_DECRYPT:
      if (params[3].value.b > sent[2]) fail("more output reported than the buffer held", id);
      s.slots[id == CMD_SM2_ENCRYPT ? ciphertext : plaintext] = first_bytes(m[2], params[3].value.b);
      break;
    case CMD_SM3_INIT:
    case CMD_SM3_UPDATE: s.slots[sm3_blob] = first_bytes(m[0], SM3_CONTEXT_BLOB_SIZE); break;
    case CMD_SM4_INIT: s.slots[sm4_blob] = first_bytes(m[2], SM4_CONTEXT_BLOB_SIZE); break;
    case CMD_SM4_UPDATE:
      if (params[2].memref.size > sent[2]) fail("more output reported than the buffer held", id);
      s.slots[sm4_blob] = first_bytes(m[0], SM4_CONTEXT_BLOB_SIZE);
      break;
    default: break;
  }
}

void one_request(FuzzedDataProvider &in, session &s) {
  const size_t pick = in.ConsumeIntegralInRange<size_t>(0, sizeof(commands) / sizeof(commands[0]));
  const bool known = pick < sizeof(commands) / sizeof(commands[0]);
  const uint32_t id = known ? commands[pick].id : in.ConsumeIntegral<uint32_t>();
  const uint32_t types =
      known && in.ConsumeIntegralInRange<int>(0, 15) != 0 ? commands[pick].types : in.ConsumeIntegral<uint16_t>();

  TEE_Param params[TEE_NUM_PARAMS];
  std::memset(params, 0, sizeof(params));
  memref_buffer m[TEE_NUM_PARAMS];
  uint32_t sent[TEE_NUM_PARAMS] = {};
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) {
    const uint32_t type = TEE_PARAM_TYPE_GET(types, i);
    if (is_memref(type)) {
      fill_memref(in, s, id, i, sent, &m[i]);
      params[i].memref.buffer = m[i].pointer();
      params[i].memref.size = m[i].size;
      sent[i] = m[i].size;
    } else if (type != TEE_PARAM_TYPE_NONE) {
      params[i].value.a = pick_value(in);
      params[i].value.b = pick_value(in);
    }
  }
  const TEE_Result res = TA_InvokeCommandEntryPoint(nullptr, id, types, params);
  if (teesim_heap_live_blocks() != 0) fail("a heap block outlived the command", id);
  if (res == TEE_SUCCESS && known && types == commands[pick].types) harvest(s, id, params, m, sent);
  /* The public key a pair carries is what verification and encryption take. */
  if (res == TEE_SUCCESS && (id == CMD_SM2_SIGN || id == CMD_SM2_SIGN_WITH_ID || id == CMD_SM2_SIGN_DIGEST))
    s.slots[public_key] = bytes(m[0].data.begin() + SM2_PRIVKEY_SIZE, m[0].data.begin() + SM2_KEYPAIR_SIZE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  teesim_heap_init(TEESIM_DEFAULT_DATA_SIZE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz_random_reseed(in.ConsumeIntegral<uint64_t>());
  session s;
  for (size_t n = 0; n < max_requests && in.remaining_bytes() > 0; ++n) one_request(in, s);
  return 0;
}
