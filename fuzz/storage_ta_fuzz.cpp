// The storage TA's command entry point under libFuzzer: teesim's earlier
// storage TA (storage_ta_fuzz) or, built with STORAGE_TA_ON_TRUSTED_STORAGE,
// the one on GP trusted storage (storage_ta_gp_fuzz), whose clients are also
// given the identity teesimd gives the program at their path, and whose
// update command is sent too.
//
// Every input starts the TA on an empty storage directory and sends it a
// short series of requests from two client programs. Records are mostly
// well formed (the sending client's auth_data, the other client's, or 32
// bytes from the input; a few identifiers, so that requests meet the same
// objects), sometimes raw bytes; the other parameters are buffers of the
// usual sizes, raw bytes, or sizes without a buffer.
//
// Besides crashes, the target stops when an answer disagrees with a model of
// what each owner stored: a fetch that succeeds must give back the content
// stored under that owner and identifier, a store over an existing object
// must not succeed, a delete must succeed exactly when the object exists.
#include <fuzzer/FuzzedDataProvider.h>

#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tee_ta_api.h"

#include "storage_limits.h"
#include "storage_ta_commands.h"
#include "ta_random.h"
#include "teesim_ta_core.h"
#ifdef STORAGE_TA_ON_TRUSTED_STORAGE
#include "record_owner.h"
#include "user_ta_header_defines.h"
#endif

namespace {

using bytes = std::vector<uint8_t>;

const char *const clients[] = {"/usr/bin/first-client", "/opt/second/client"};
const char *const identifiers[] = {"a", "note", "0123456789012345678901234567890123456789012345678901234567890123"};

constexpr uint32_t types_store = 0x2555, types_delete = 0x2005, types_read = 0x2065, types_sign = 0x2655,
                   types_verify = 0x2555;

struct command_shape {
  uint32_t id;
  uint32_t types;
  bool attr_record; /* P0 is secure_data_attr rather than id_with_auth */
};

constexpr command_shape commands[] = {
    {CMD_SOS_STORE, types_store, true},       {CMD_SOS_DELETE, types_delete, false},
    {CMD_SOS_FETCH, types_read, false},       {CMD_SOS_READ_INFO, types_read, false},
    {CMD_KM_SM2_GEN_KEY, types_read, false},  {CMD_KM_SM2_SIGN, types_sign, false},
    {CMD_KM_SM2_VERIFY, types_verify, false},
#ifdef STORAGE_TA_ON_TRUSTED_STORAGE
    {CMD_SOS_UPDATE, types_store, true},
#endif
};

#ifdef STORAGE_TA_ON_TRUSTED_STORAGE
// Its trusted storage, removed for every input; its heap.
constexpr char store_dir[] = "/trusted-storage";
constexpr size_t heap_size = TA_DATA_SIZE;
const TEE_UUID storage_ta_uuid = TA_UUID;
#else
constexpr char store_dir[] = "/d695037c-ac3d-4b47-aeeb-20ca766a2227";
constexpr size_t heap_size = STORAGE_MAX_MESSAGE + 64 * 1024;
#endif

std::string storage_root;

bytes auth_of(const char *path) {
  bytes d(32);
  unsigned int n = 0;
  EVP_Digest(path, std::strlen(path), d.data(), &n, EVP_sm3(), nullptr);
  return d;
}

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "storage TA fuzz: %s\n", what);
  abort();
}

struct memref_buffer {
  bytes data;
  uint32_t size = 0;
  bool null = false;
};

// The model: content by (client, identifier) for requests whose record was
// well formed with the sender's own auth_data.
using model = std::map<std::pair<int, std::string>, bytes>;

struct request {
  const command_shape *shape = nullptr;
  uint32_t id = 0, types = 0;
  int client = 0;
  bool own_record = false; /* well formed, the sender's auth_data */
  std::string ident;
  memref_buffer m[3];
};

bytes make_record(FuzzedDataProvider &in, request &r) {
  const int auth_pick = in.ConsumeIntegralInRange<int>(0, 3);
  const bytes auth =
      auth_pick <= 1 ? auth_of(clients[auth_pick == 0 ? r.client : 1 - r.client]) : in.ConsumeBytes<uint8_t>(32);
  r.ident = in.ConsumeBool() ? identifiers[in.ConsumeIntegralInRange<int>(0, 2)] : in.ConsumeRandomLengthString(70);
  r.own_record = auth_pick == 0 && !r.ident.empty() && r.ident.size() <= 64 && r.ident.find('\0') == std::string::npos;
  bytes rec;
  if (r.shape->attr_record) {
    const uint32_t words[2] = {in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>()};
    rec.resize(sizeof words);
    std::memcpy(rec.data(), words, sizeof words);
  }
  rec.insert(rec.end(), auth.begin(), auth.end());
  rec.insert(rec.end(), r.ident.begin(), r.ident.end());
  rec.push_back(0);
  return rec;
}

void fill(FuzzedDataProvider &in, request &r, int i) {
  memref_buffer &m = r.m[i];
  const int pick = in.ConsumeIntegralInRange<int>(0, 9);
  if (i == 0 && r.shape && pick < 8) {
    m.data = make_record(in, r);
  } else if (pick == 0) {
    m.null = true;
    m.size = in.ConsumeIntegralInRange<uint32_t>(0, 5000);
    return;
  } else if (pick < 4) {
    static constexpr uint32_t usual[] = {0, 12, 32, 64, 4096, 4097};
    m.data.assign(usual[in.ConsumeIntegralInRange<int>(0, 5)], 0);
  } else {
    m.data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4200));
  }
  m.size = static_cast<uint32_t>(m.data.size());
  if (m.data.empty()) m.data.resize(1);
}

void check_against_model(model &objects, const request &r, TEE_Result res, const TEE_Param params[TEE_NUM_PARAMS]) {
  if (!r.own_record || r.types != r.shape->types) return;
  const auto key = std::make_pair(r.client, r.ident);
  const auto found = objects.find(key);
  switch (r.id) {
    case CMD_SOS_STORE:
      if (res == TEE_SUCCESS) {
        if (found != objects.end()) fail("a store replaced an existing object");
        objects[key] = bytes(r.m[1].data.begin(), r.m[1].data.begin() + r.m[1].size);
      }
      break;
#ifdef STORAGE_TA_ON_TRUSTED_STORAGE
    case CMD_SOS_UPDATE:
      if (res == TEE_SUCCESS) {
        if (found == objects.end()) fail("an update succeeded without an object");
        found->second = bytes(r.m[1].data.begin(), r.m[1].data.begin() + r.m[1].size);
      }
      break;
#endif
    case CMD_SOS_DELETE:
      if ((res == TEE_SUCCESS) != (found != objects.end())) fail("delete disagrees with what was stored");
      if (res == TEE_SUCCESS) objects.erase(found);
      break;
    case CMD_SOS_FETCH:
      if (res == TEE_SUCCESS) {
        if (found == objects.end()) fail("fetch found an object nobody stored");
        if (params[1].memref.size != found->second.size() ||
            !std::equal(found->second.begin(), found->second.end(), r.m[1].data.begin()))
          fail("fetch gave back other content than was stored");
      }
      break;
    default: break;
  }
}

void one_request(FuzzedDataProvider &in, model &objects) {
  request r;
  r.client = in.ConsumeIntegralInRange<int>(0, 1);
  const size_t pick = in.ConsumeIntegralInRange<size_t>(0, sizeof(commands) / sizeof(commands[0]));
  if (pick < sizeof(commands) / sizeof(commands[0])) {
    r.shape = &commands[pick];
    r.id = r.shape->id;
    r.types = in.ConsumeIntegralInRange<int>(0, 15) != 0 ? r.shape->types : in.ConsumeIntegral<uint16_t>();
  } else {
    r.id = in.ConsumeIntegral<uint32_t>();
    r.types = in.ConsumeIntegral<uint16_t>();
  }
  teesim_set_current_client(1000 + r.client, getuid(), clients[r.client]);
#ifdef STORAGE_TA_ON_TRUSTED_STORAGE
  TEE_Identity identity{TEE_LOGIN_APPLICATION_USER, {}};
  fingerprint_uuid(auth_of(clients[r.client]).data(), &identity.uuid);
  teesim_set_client_identity(&identity);
#endif

  TEE_Param params[TEE_NUM_PARAMS];
  std::memset(params, 0, sizeof params);
  for (int i = 0; i < 3; ++i) {
    const uint32_t t = TEE_PARAM_TYPE_GET(r.types, i);
    if (t == TEE_PARAM_TYPE_NONE) continue;
    if (t >= TEE_PARAM_TYPE_MEMREF_INPUT && t <= TEE_PARAM_TYPE_MEMREF_INOUT) {
      fill(in, r, i);
      params[i].memref.buffer = r.m[i].null ? nullptr : r.m[i].data.data();
      params[i].memref.size = r.m[i].size;
    } else {
      params[i].value.a = in.ConsumeIntegral<uint32_t>();
      params[i].value.b = in.ConsumeIntegral<uint32_t>();
    }
  }
  const TEE_Result res = TA_InvokeCommandEntryPoint(nullptr, r.id, r.types, params);
  if (res == TEE_SUCCESS && TEE_PARAM_TYPE_GET(r.types, 1) == TEE_PARAM_TYPE_MEMREF_OUTPUT &&
      params[1].memref.size > r.m[1].size)
    fail("a successful answer reports more output than the buffer held");
  check_against_model(objects, r, res, params);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char tmpl[] = "/dev/shm/storage-ta-fuzz-XXXXXX";
  char tmpl_tmp[] = "/tmp/storage-ta-fuzz-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (dir == nullptr) dir = mkdtemp(tmpl_tmp);
  if (dir == nullptr) fail("no temporary directory");
  storage_root = dir;
  // The heap the TA's configuration asks for.
  teesim_heap_init(heap_size);
  teesim_set_storage_dir(storage_root.c_str());
#ifdef STORAGE_TA_ON_TRUSTED_STORAGE
  teesim_set_ta_uuid(&storage_ta_uuid);
#endif
  std::atexit([] { std::filesystem::remove_all(storage_root); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz_random_reseed(in.ConsumeIntegral<uint64_t>());
  // A fresh store for every input, so that an input's answers depend on it
  // alone.
  std::filesystem::remove_all(storage_root + store_dir);
  if (TA_CreateEntryPoint() != TEE_SUCCESS) fail("the TA did not start");
  model objects;
  for (int n = 0; n < 10 && in.remaining_bytes() > 0; ++n) one_request(in, objects);
  TA_DestroyEntryPoint();
#ifdef STORAGE_TA_ON_TRUSTED_STORAGE
  teesim_storage_close();
#endif
  return 0;
}
