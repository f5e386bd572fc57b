// The storage TA answers whatever a client sends: random requests from a
// fixed seed, most of them with records well-formed enough to reach the
// database, checked against a model of what this client has stored.
#include <gtest/gtest.h>
#include "tee_ta_api.h"

#include <cstring>
#include <map>
#include <set>

#include "random_requests.h"
#include "oracle.h"
#include "records.h"
#include "storage_limits.h"
#include "ta_fixture.h"
#include "teesim_ta_core.h"

namespace {

constexpr uint64_t kSeed = 0x5707a6e2026ull;
constexpr int kRequests = 3000;
constexpr int kBatch = 250; /* requests per captured stretch of trace output */

const TEE_Result kOk = TEE_SUCCESS, kBad = TEE_ERROR_BAD_PARAMETERS, kExcess = TEE_ERROR_EXCESS_DATA,
                 kDenied = TEE_ERROR_ACCESS_DENIED, kConflict = TEE_ERROR_ACCESS_CONFLICT,
                 kNotFound = TEE_ERROR_ITEM_NOT_FOUND, kShort = TEE_ERROR_SHORT_BUFFER;

/* The commands, their types words, the exact sizes of P1 and P2 (0:
 * variable), whether P0 is a secure_data_attr (else an id_with_auth), and
 * the results each may answer. Nothing here damages the database or its
 * records, so TEE_ERROR_GENERIC, TEE_ERROR_CORRUPT_OBJECT or a storage error
 * would be a fault. Signing and verifying cost point arithmetic and are
 * drawn less often. */
struct command_shape {
  uint32_t id;
  uint32_t types;
  uint32_t exact[2];
  bool attr_record;
  std::set<TEE_Result> results;
  uint32_t weight;
};

const command_shape kShapes[] = {
    {1, 0x2555, {0, 0}, true, {kOk, kBad, kExcess, kDenied, kConflict}, 6},
    {2, 0x2005, {0, 0}, false, {kOk, kBad, kDenied, kNotFound}, 4},
    {3, 0x2065, {0, 0}, false, {kOk, kBad, kDenied, kNotFound, kShort}, 6},
    {4, 0x2065, {12, 0}, false, {kOk, kBad, kDenied, kNotFound}, 6},
    {10, 0x2065, {64, 0}, false, {kOk, kBad, kDenied, kConflict}, 2},
    {11, 0x2655, {0, 64}, false, {kOk, kBad, kExcess, kDenied, kNotFound}, 1},
    {12, 0x2555, {0, 64}, false, {kOk, kBad, kExcess, kDenied, kNotFound}, 1},
#ifdef STORAGE_TA_UPDATES_IN_ONE_STEP
    {13, 0x2555, {0, 0}, true, {kOk, kBad, kExcess, kDenied, kNotFound}, 4},
#endif
};

/* IDs no command has (the storage TA on GP trusted storage has commands up
 * to 20, of which this suite draws 13). */
#ifdef STORAGE_TA_UPDATES_IN_ONE_STEP
constexpr uint32_t kUnknownIds[] = {0, 5, 9, 21, 0xFFFFFFFFu};
#else
constexpr uint32_t kUnknownIds[] = {0, 5, 9, 13, 0xFFFFFFFFu};
#endif

/* A few identifiers, so that stores, deletions and key generations meet. */
const std::string kIdents[] = {"a", "obj-1", "k", std::string(64, 'x')};

/* How the P0 record of a request was made, which decides how far it can go. */
enum class record_kind {
  own,       /* well-formed, this client's auth_data */
  foreign,   /* well-formed, the other program's auth_data */
  malformed, /* identifier empty, too long, not ending in its zero */
  random,    /* random bytes */
};

struct planned_request {
  fuzz_request r;
  const command_shape *shape = nullptr;
  record_kind kind = record_kind::random;
  std::string ident;
  bool own_signature = false; /* verify: P1, P2 as an earlier sign gave them */
};

/* What this client has stored, as the answers so far say. */
struct model {
  std::map<std::string, Bytes> objects;
  std::set<std::string> keys;
  std::map<std::string, std::pair<Bytes, Bytes>> signatures; /* ident -> message, signature */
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

Bytes make_record(request_rng &rng, const command_shape &shape, const Digest &auth, const std::string &ident) {
  return shape.attr_record ? attr_record(rng.value_word(), rng.value_word(), auth, ident) : id_record(auth, ident);
}

/* A record the TA must refuse as BAD_PARAMETERS. */
Bytes malformed_record(request_rng &rng, const command_shape &shape, const Digest &auth, const std::string &ident) {
  switch (rng.below(4)) {
    case 0: return make_record(rng, shape, auth, "");
    case 1: return make_record(rng, shape, auth, std::string(65, 'y'));
    case 2: {
      Bytes rec = make_record(rng, shape, auth, ident);
      rec.pop_back(); /* no terminating zero */
      return rec;
    }
    default: {
      Bytes rec = make_record(rng, shape, auth, ident);
      rec.push_back('z'); /* something after the zero */
      return rec;
    }
  }
}

planned_request plan(request_rng &rng, const Digest &own, const Digest &foreign, const model &m) {
  planned_request p;
  fuzz_request &r = p.r;
  const command_shape &shape = draw_shape(rng);
  r.command = rng.percent(94) ? shape.id : kUnknownIds[rng.below(sizeof kUnknownIds / sizeof kUnknownIds[0])];
  if (r.command == shape.id) p.shape = &shape;
  r.types = rng.types_near(shape.types);
  r.fill_by_types(rng);
  if (!r.is_memref(0)) return p;

  p.ident = kIdents[rng.below(sizeof kIdents / sizeof kIdents[0])];
  const uint32_t kind = rng.below(100);
  if (kind < 75) {
    p.kind = record_kind::own;
    r.set_memref(0, make_record(rng, shape, own, p.ident));
  } else if (kind < 85) {
    p.kind = record_kind::foreign;
    r.set_memref(0, make_record(rng, shape, foreign, p.ident));
  } else if (kind < 95) {
    p.kind = record_kind::malformed;
    r.set_memref(0, malformed_record(rng, shape, own, p.ident));
  }
  for (int i = 1; i <= 2; ++i) {
    if (shape.exact[i - 1] != 0 && r.is_memref(i) && rng.percent(80)) r.set_random_memref(rng, i, shape.exact[i - 1]);
  }
  /* The store request's P2 is empty, and a fetch is sized from read info. */
  if (shape.id == 1 && r.is_memref(2) && rng.percent(80)) r.set_memref(2, {});
  const auto stored = m.objects.find(p.ident);
  if (shape.id == 3 && r.is_memref(1) && stored != m.objects.end() && rng.percent(60))
    r.set_random_memref(rng, 1, static_cast<uint32_t>(stored->second.size()) - rng.below(2));
  const auto signature = m.signatures.find(p.ident);
  if (shape.id == 12 && r.types == shape.types && signature != m.signatures.end() && rng.percent(60)) {
    r.set_memref(1, signature->second.first);
    r.set_memref(2, signature->second.second);
    p.own_signature = true;
  }
  return p;
}

/* "" when the answer agrees with the model (updated here); else the
 * disagreement. Only requests of this client's own well-formed records
 * reach the database. */
std::string follow(model &m, const planned_request &p, TEE_Result res) {
  const fuzz_request &r = p.r;
  const bool reached = res == kOk || res == kConflict || res == kNotFound || res == kShort;
  if (reached && p.kind != record_kind::own) return "a request without this client's record reached the database";
  if (res == kDenied && p.kind != record_kind::foreign && p.kind != record_kind::random)
    return "this client's own record was denied";
  if (p.kind == record_kind::malformed && res != kBad) return "a malformed record answered " + result_name(res);
  if (!reached) return "";

  const auto object = m.objects.find(p.ident);
  const bool stored = object != m.objects.end();
  const bool has_key = m.keys.count(p.ident) != 0;
  switch (r.command) {
    case 1:
      if (stored != (res == kConflict))
        return "store over " + std::string(stored ? "an existing" : "a new") + " identifier answered " +
               result_name(res);
      if (res == kOk) m.objects[p.ident] = r.buffer[1];
      break;
    case 2:
      if (stored != (res == kOk)) return "delete answered " + result_name(res);
      m.objects.erase(p.ident);
      break;
    case 3:
      if (stored != (res != kNotFound)) return "fetch answered " + result_name(res);
      if (res == kShort && r.params[1].memref.size != object->second.size()) return "short fetch without the size";
      if (res == kOk && r.output(1) != object->second) return "fetch returned other bytes than were stored";
      break;
    case 4:
      if (stored != (res == kOk)) return "read info answered " + result_name(res);
      if (res == kOk) {
        uint32_t info[3];
        std::memcpy(info, r.buffer[1].data(), sizeof info);
        if (info[2] != object->second.size()) return "read info reported another size";
      }
      break;
    case 13:
      if (stored != (res == kOk)) return "update answered " + result_name(res);
      if (res == kOk) m.objects[p.ident] = r.buffer[1];
      break;
    case 10:
      if (has_key != (res == kConflict)) return "keygen answered " + result_name(res);
      if (res == kOk) m.keys.insert(p.ident);
      break;
    case 11:
      if (has_key != (res == kOk)) return "sign answered " + result_name(res);
      if (res == kOk) m.signatures[p.ident] = {r.buffer[1], r.output(2)};
      break;
    case 12:
      if (has_key != (res == kOk)) return "verify answered " + result_name(res);
      if (res == kOk && r.params[3].value.a > 1) return "verify gave a verdict other than 0 or 1";
      if (p.own_signature && r.params[3].value.a != 0) return "a signature of the held key was not found valid";
      break;
  }
  return "";
}

std::string check_answer(const planned_request &p, TEE_Result res, const request_snapshot &sent) {
  if (teesim_heap_live_blocks() != 0) return "a heap block outlived the command";
  if (!p.shape)
    return res == TEE_ERROR_NOT_SUPPORTED ? changes_to(sent, p.r, true)
                                          : "unknown command answered " + result_name(res);
  if (!p.shape->results.count(res)) return "answered " + result_name(res);
  std::string broken = input_changes(sent, p.r);
  if (!broken.empty()) return broken;
  /* Every refusal with TEE_ERROR_BAD_PARAMETERS comes before anything is
   * written, except the status word the entry point clears first. */
  if (res == kBad || p.r.types != p.shape->types) {
    if (res != kBad) return "a refused types word answered " + result_name(res);
    return changes_to(sent, p.r, true);
  }
  if (res == kOk) {
    broken = oversized_outputs(sent, p.r);
    if (!broken.empty()) return broken;
  }
  return "";
}

class StorageRobustness : public StorageTa {};

TEST_F(StorageRobustness, EveryRandomRequestGetsADocumentedAnswerThatAgreesWithWhatWasStored) {
  /* Two programs take turns, each with a model of its own: what one
   * stores, the other never sees. */
  const std::string clients[2] = {kClientPath, kOtherPath};
  const Digest fingerprints[2] = {sm3_of_text(clients[0]), sm3_of_text(clients[1])};
  model models[2];
  int current = 0;
  request_rng rng(kSeed);
  std::map<uint32_t, int> successes;
  std::string broken, culprit;
  for (int start = 0; start < kRequests && broken.empty(); start += kBatch) {
    testing::internal::CaptureStderr();
    for (int i = start; i < start + kBatch && broken.empty(); ++i) {
      if (rng.percent(3)) {
        current = 1 - current;
        act_as(clients[current]);
      }
      model &m = models[current];
      planned_request p = plan(rng, fingerprints[current], fingerprints[1 - current], m);
      const request_snapshot sent(p.r);
      const std::string sent_text = p.r.describe();
      const TEE_Result res = TA_InvokeCommandEntryPoint(nullptr, p.r.command, p.r.types, p.r.params);
      broken = check_answer(p, res, sent);
      if (broken.empty() && p.shape) broken = follow(m, p, res);
      if (!broken.empty())
        culprit = "request " + std::to_string(i) + " from " + clients[current] + " (" + p.ident + "): " + sent_text;
      else if (res == kOk && p.shape)
        ++successes[p.r.command];
    }
    testing::internal::GetCapturedStderr();
  }
  ASSERT_EQ(broken, "") << "seed 0x" << std::hex << kSeed << std::dec << ", " << culprit;
  for (const command_shape &s : kShapes) EXPECT_GT(successes[s.id], 0) << "command " << s.id;
}

/* The longest message a held key takes is hashed in one TA heap buffer;
 * the random run stays far below it. One byte more is refused before the
 * key is looked at, and nothing is written. */
TEST_F(StorageRobustness, MessagesOfTheLimitAreSignedAndOneByteMoreIsRefused) {
  Bytes pub;
  ASSERT_EQ(keygen("limit", &pub), TEE_SUCCESS);
  Bytes msg = pattern(STORAGE_MAX_MESSAGE, 3);
  const Request at_limit = sign("limit", msg);
  ASSERT_EQ(result_name(at_limit.res), "TEE_SUCCESS");
  EXPECT_TRUE(openssl_sm2_verify(pub.data(), msg, at_limit.p2.data()));
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);

  msg.push_back(0x5a);
  testing::internal::CaptureStderr();
  const Request signed_over = sign("limit", msg);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find(" sign: message of 1048577 bytes exceeds the limit of 1048576\n"), std::string::npos) << trace;
  EXPECT_EQ(result_name(signed_over.res), "TEE_ERROR_EXCESS_DATA");
  EXPECT_EQ(signed_over.p2, Bytes(64, 0));
  EXPECT_EQ(signed_over.params[2].memref.size, 64u);
  const Request verified_over = verify("limit", msg, at_limit.p2);
  EXPECT_EQ(result_name(verified_over.res), "TEE_ERROR_EXCESS_DATA");
  EXPECT_EQ(verified_over.status(), 0u);
}

}  // namespace
