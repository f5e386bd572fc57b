/*
 * Turns a request frame into the TEE_Param array a TA works on, and that array back into an
 * answer. Both sizes and buffers are kept twice: in params, which the TA may change, and in owned
 * and sent_size, which later steps rely on. The answer borrows the owned buffers, so it must be
 * used before ta_params_release runs.
 */
#include "ta_params.h"

#include <stdlib.h>
#include <string.h>

namespace teesim {

namespace {

// A zero-size memref with a buffer still gets a distinct buffer.
size_t buffer_size(uint32_t memref_size) { return memref_size ? memref_size : 1; }

}  // namespace

bool ta_params_from_wire(const wire_params *in, ta_params *out) {
  memset(out, 0, sizeof *out);
  out->types = in->types;
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) {
    uint32_t t = wire_param_type(in->types, i);
    const wire_param &w = in->p[i];
    TEE_Param &p = out->params[i];
    // As on OP-TEE: a VALUE_OUTPUT reaches the TA as zero, and an OUTPUT
    // memref as zeros of its size, whatever the frame holds.
    if (wire_type_is_value(t)) {
      if (t != TEE_PARAM_TYPE_VALUE_OUTPUT) {
        p.value.a = w.a;
        p.value.b = w.b;
      }
    } else if (wire_type_is_memref(t)) {
      out->sent_size[i] = w.size;
      p.memref.size = w.size;
      if (w.null) continue;
      out->owned[i] = static_cast<uint8_t *>(calloc(buffer_size(w.size), 1));
      if (!out->owned[i]) {
        // The memset above left later slots null, so release frees just the buffers allocated so
        // far.
        ta_params_release(out);
        return false;
      }
      // Relies on validation having kept data_len within size; bytes past data_len stay zero from
      // calloc.
      if (t != TEE_PARAM_TYPE_MEMREF_OUTPUT && w.data_len) memcpy(out->owned[i], w.data, w.data_len);
      p.memref.buffer = out->owned[i];
    }
  }
  return true;
}

void ta_params_to_wire(const ta_params *in, wire_params *out) {
  memset(out, 0, sizeof *out);
  out->types = in->types;
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) {
    uint32_t t = wire_param_type(in->types, i);
    const TEE_Param &p = in->params[i];
    wire_param &w = out->p[i];
    if (wire_type_is_value(t)) {
      w.a = p.value.a;
      w.b = p.value.b;
    } else if (wire_type_is_memref(t)) {
      w.null = in->owned[i] == nullptr;
      w.size = wire_type_is_output(t) ? p.memref.size : in->sent_size[i];
      w.data = in->owned[i];
      // With 16 bytes received and a size of 20 left by the TA, 20 is reported but no bytes go
      // along.
      if (wire_type_is_output(t) && in->owned[i]) w.data_len = wire_answer_bytes(in->sent_size[i], p.memref.size);
    }
  }
}

void ta_params_release(ta_params *p) {
  for (int i = 0; i < TEE_NUM_PARAMS; ++i) {
    if (!p->owned[i]) continue;
    // Uses the received size, since the TA may have changed memref.size; explicit_bzero is not
    // optimised away before free.
    explicit_bzero(p->owned[i], buffer_size(p->sent_size[i]));
    free(p->owned[i]);
    // Makes a second release harmless.
    p->owned[i] = nullptr;
  }
}

}  // namespace teesim
