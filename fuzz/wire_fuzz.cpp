// teesim's frame decoder and encoder under libFuzzer.
//
// The first byte picks what the rest is read as: a frame header, or the
// payload of one of the frame kinds (its fixed words, an identity, a
// parameter block as a request or as an answer). Besides crashes, the target
// stops when a payload the decoder accepts whole does not encode back to
// exactly the same bytes, when the encoder's size disagrees with what it
// writes, or when a cut payload is accepted.
#include <stdint.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "wire.h"

namespace {

using namespace teesim;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "wire fuzz: %s\n", what);
  abort();
}

// The fields of one payload layout, in order.
struct layout {
  int leading_words; /* session, command, login, result, origin... */
  bool uuid;
  bool identity;
  bool params;
};

constexpr layout layouts[] = {
    {1, true, false, true},   // open session: uuid login params
    {2, false, false, true},  // invoke: session command params
    {3, false, false, true},  // reply: result origin session params
    {2, false, true, true},   // TA invoke: session command identity params
    {1, false, true, true},   // TA open: session identity params
    {1, false, true, false},  // TA close: session identity
};

struct decoded {
  uint32_t words[3];
  const uint8_t *uuid;
  wire_identity identity;
  wire_params params;
};

bool decode(const layout &l, const uint8_t *p, size_t n, bool answer, decoded *d) {
  wire_reader r = wire_reader_make(p, n);
  if (l.uuid) d->uuid = wire_get_bytes(&r, 16);
  for (int i = 0; i < l.leading_words; ++i) d->words[i] = wire_get_u32(&r);
  if (l.identity) wire_get_identity(&r, &d->identity);
  if (l.params) wire_get_params(&r, &d->params, answer);
  return wire_reader_done(&r);
}

void encode(const layout &l, const decoded &d, wire_writer *w) {
  if (l.uuid) wire_put_bytes(w, d.uuid, 16);
  for (int i = 0; i < l.leading_words; ++i) wire_put_u32(w, d.words[i]);
  if (l.identity) wire_put_identity(w, &d.identity);
  if (l.params) wire_put_params(w, &d.params);
}

void check_header(const uint8_t *p, size_t n) {
  if (n < kWireHeaderSize) return;
  wire_header h;
  wire_decode_header(p, &h);
  if (wire_check_header(&h) != nullptr) return;
  uint8_t again[kWireHeaderSize];
  wire_encode_header(again, h.kind, h.length);
  if (std::memcmp(again, p, kWireHeaderSize) != 0) fail("an accepted header does not encode back to its bytes");
  if (h.length > kMaxPayloadSize) fail("a header over the payload bound was accepted");
}

void check_payload(const layout &l, bool answer, const uint8_t *p, size_t n) {
  decoded d{};
  if (!decode(l, p, n, answer, &d)) return;
  if (l.params) {
    for (int i = 0; i < 4; ++i) {
      const uint32_t t = wire_param_type(d.params.types, i);
      if (wire_type_is_memref(t) && d.params.p[i].data_len > kMaxMemrefSize)
        fail("a memref over the bound was accepted");
    }
  }
  if (n > 0) {
    decoded cut{};
    if (decode(l, p, n - 1, answer, &cut)) fail("a payload cut by one byte was accepted");
  }
  std::vector<uint8_t> out(n + 1);
  wire_writer w = wire_writer_make(out.data(), n);
  encode(l, d, &w);
  if (!w.ok || w.len != n || std::memcmp(out.data(), p, n) != 0)
    fail("an accepted payload does not encode back to its bytes");
  if (l.params && wire_params_size(&d.params) > n) fail("wire_params_size exceeds the bytes the parameters took");
  // One byte too few for the encoder must be reported, not overrun.
  if (n > 0) {
    wire_writer short_w = wire_writer_make(out.data(), n - 1);
    encode(l, d, &short_w);
    if (short_w.ok) fail("the encoder wrote past its buffer's end without failing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const uint8_t *p = data + 1;
  const size_t n = size - 1;
  constexpr size_t layout_count = sizeof(layouts) / sizeof(layouts[0]);
  if (mode % (2 * layout_count + 1) == 2 * layout_count) {
    check_header(p, n);
    return 0;
  }
  const size_t which = mode % (2 * layout_count + 1);
  check_payload(layouts[which / 2], which % 2 == 1, p, n);
  if (n >= 16) {
    char text[37];
    wire_uuid_text(p, text);
    if (std::strlen(text) != 36) fail("a UUID's text is not 36 characters");
  }
  return 0;
}
