#include "random_requests.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

/* The sizes handlers compare against, one either side of each: blocks of
 * 16 and 64, keys of 32, 64 and 96, blobs of 128 and 256, the ciphertext
 * overhead of 96 and the 4096-byte limits. */
constexpr uint32_t boundary_sizes[] = {0,  1,  15,  16,  17,  31,  32,  33,  63,   64,   65,  95,
                                       96, 97, 127, 128, 129, 255, 256, 257, 4095, 4096, 4097};
constexpr uint32_t max_random_size = 8192;

bool memref_type(uint32_t t) {
  return t == TEE_PARAM_TYPE_MEMREF_INPUT || t == TEE_PARAM_TYPE_MEMREF_OUTPUT || t == TEE_PARAM_TYPE_MEMREF_INOUT;
}

std::string hex(uint32_t w) {
  std::ostringstream s;
  s << "0x" << std::hex << w;
  return s.str();
}

std::string param_name(int i) { return "P" + std::to_string(i); }

}  // namespace

uint32_t request_rng::below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(gen_); }

uint32_t request_rng::word() { return static_cast<uint32_t>(gen_()); }

std::vector<uint8_t> request_rng::bytes(size_t n) {
  std::vector<uint8_t> b(n);
  for (auto &x : b) x = static_cast<uint8_t>(gen_());
  return b;
}

uint32_t request_rng::boundary_size() {
  if (percent(85)) return boundary_sizes[below(sizeof boundary_sizes / sizeof boundary_sizes[0])];
  return below(max_random_size + 1);
}

uint32_t request_rng::value_word() {
  switch (below(5)) {
    case 0: return below(3);
    case 1: return boundary_size();
    case 2: return 0xFFFFFFFFu;
    default: return word();
  }
}

uint32_t request_rng::types_near(uint32_t expected) {
  if (percent(75)) return expected;
  const uint32_t shift = 4 * below(4);
  const uint32_t old_nibble = (expected >> shift) & 0xFu;
  const uint32_t new_nibble = (old_nibble + 1 + below(15)) & 0xFu;
  return (expected & ~(0xFu << shift)) | (new_nibble << shift);
}

void request_rng::flip_one_byte(std::vector<uint8_t> &b) {
  b[below(static_cast<uint32_t>(b.size()))] ^= static_cast<uint8_t>(1 + below(255));
}

bool fuzz_request::is_memref(int i) const { return memref_type(TEE_PARAM_TYPE_GET(types, i)); }

void fuzz_request::set_memref(int i, const std::vector<uint8_t> &content) {
  /* A vector built from a range holds exactly that many bytes, whatever
   * spare capacity the content had. */
  buffer[i] = std::vector<uint8_t>(content.begin(), content.end());
  params[i].memref.buffer = buffer[i].empty() ? nullptr : buffer[i].data();
  params[i].memref.size = static_cast<uint32_t>(buffer[i].size());
}

void fuzz_request::set_random_memref(request_rng &rng, int i, uint32_t n) { set_memref(i, rng.bytes(n)); }

void fuzz_request::set_value(int i, uint32_t a, uint32_t b) {
  buffer[i].clear();
  std::memset(&params[i], 0, sizeof params[i]);
  params[i].value.a = a;
  params[i].value.b = b;
}

void fuzz_request::fill_by_types(request_rng &rng) {
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) {
    const uint32_t t = TEE_PARAM_TYPE_GET(types, i);
    if (memref_type(t))
      set_random_memref(rng, i, rng.percent(5) ? 0 : rng.boundary_size());
    else
      /* Values, NONE and the undefined codes all carry two random words; a
       * handler that refused the types word must not look at them. */
      set_value(i, rng.value_word(), rng.value_word());
  }
}

std::vector<uint8_t> fuzz_request::output(int i) const {
  const size_t n = std::min<size_t>(params[i].memref.size, buffer[i].size());
  return std::vector<uint8_t>(buffer[i].begin(), buffer[i].begin() + static_cast<long>(n));
}

std::string fuzz_request::describe() const {
  std::ostringstream s;
  s << "command " << hex(command) << " types " << hex(types);
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) {
    s << ' ' << param_name(i) << ' ';
    if (is_memref(i))
      s << (params[i].memref.buffer ? "memref(" : "null memref(") << buffer[i].size() << ")";
    else
      s << "value(" << hex(params[i].value.a) << ", " << hex(params[i].value.b) << ")";
  }
  return s.str();
}

request_snapshot::request_snapshot(const fuzz_request &r) {
  std::memcpy(params, r.params, sizeof params);
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) contents[i] = r.buffer[i];
}

namespace {

/* "" when parameter i is as sent; else what differs. */
std::string param_change(const request_snapshot &sent, const fuzz_request &now, int i, bool status_reset) {
  const TEE_Param &was = sent.params[i];
  const TEE_Param &is = now.params[i];
  if (now.is_memref(i)) {
    if (is.memref.buffer != was.memref.buffer) return param_name(i) + " buffer pointer changed";
    if (is.memref.size != was.memref.size)
      return param_name(i) + " size " + std::to_string(was.memref.size) + " -> " + std::to_string(is.memref.size);
    if (now.buffer[i] != sent.contents[i]) return param_name(i) + " bytes changed";
    return "";
  }
  /* The union's first 8 bytes hold value.a and value.b (or the pointer). */
  const bool a_reset_ok = status_reset && is.value.a == 0;
  if (is.value.a != was.value.a && !a_reset_ok)
    return param_name(i) + ".a " + hex(was.value.a) + " -> " + hex(is.value.a);
  if (is.value.b != was.value.b) return param_name(i) + ".b " + hex(was.value.b) + " -> " + hex(is.value.b);
  return "";
}

}  // namespace

std::string changes_to(const request_snapshot &sent, const fuzz_request &now, bool p3_status_reset) {
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) {
    const bool reset = p3_status_reset && i == 3 && TEE_PARAM_TYPE_GET(now.types, 3) == TEE_PARAM_TYPE_VALUE_OUTPUT;
    const std::string change = param_change(sent, now, i, reset);
    if (!change.empty()) return change;
  }
  return "";
}

std::string input_changes(const request_snapshot &sent, const fuzz_request &now) {
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) {
    if (TEE_PARAM_TYPE_GET(now.types, i) != TEE_PARAM_TYPE_MEMREF_INPUT) continue;
    const std::string change = param_change(sent, now, i, false);
    if (!change.empty()) return "input " + change;
  }
  return "";
}

std::string oversized_outputs(const request_snapshot &sent, const fuzz_request &now) {
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) {
    if (now.is_memref(i) && now.params[i].memref.size > sent.params[i].memref.size)
      return param_name(i) + " claims " + std::to_string(now.params[i].memref.size) + " bytes of a " +
             std::to_string(sent.params[i].memref.size) + "-byte buffer";
  }
  return "";
}

std::string result_name(TEE_Result res) {
  struct named {
    TEE_Result res;
    const char *name;
  };
  static const named names[] = {
      {TEE_SUCCESS, "TEE_SUCCESS"},
      {TEE_ERROR_GENERIC, "TEE_ERROR_GENERIC"},
      {TEE_ERROR_ACCESS_DENIED, "TEE_ERROR_ACCESS_DENIED"},
      {TEE_ERROR_ACCESS_CONFLICT, "TEE_ERROR_ACCESS_CONFLICT"},
      {TEE_ERROR_EXCESS_DATA, "TEE_ERROR_EXCESS_DATA"},
      {TEE_ERROR_BAD_PARAMETERS, "TEE_ERROR_BAD_PARAMETERS"},
      {TEE_ERROR_ITEM_NOT_FOUND, "TEE_ERROR_ITEM_NOT_FOUND"},
      {TEE_ERROR_NOT_SUPPORTED, "TEE_ERROR_NOT_SUPPORTED"},
      {TEE_ERROR_OUT_OF_MEMORY, "TEE_ERROR_OUT_OF_MEMORY"},
      {TEE_ERROR_SHORT_BUFFER, "TEE_ERROR_SHORT_BUFFER"},
      {TEE_ERROR_CORRUPT_OBJECT, "TEE_ERROR_CORRUPT_OBJECT"},
  };
  for (const named &n : names) {
    if (n.res == res) return n.name;
  }
  return hex(res);
}
