#include "operation_params.h"

#include <string.h>

namespace teesim {

namespace {

constexpr uint32_t kBothDirections = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;

bool is_shared_memory_ref(uint32_t t) {
  return t == TEEC_MEMREF_WHOLE || (t >= TEEC_MEMREF_PARTIAL_INPUT && t <= TEEC_MEMREF_PARTIAL_INOUT);
}

// The temporary memref type of the same directions as flags, or TEEC_NONE.
uint32_t temp_type_of_flags(uint32_t flags) {
  switch (flags & kBothDirections) {
    case TEEC_MEM_INPUT: return TEEC_MEMREF_TEMP_INPUT;
    case TEEC_MEM_OUTPUT: return TEEC_MEMREF_TEMP_OUTPUT;
    case kBothDirections: return TEEC_MEMREF_TEMP_INOUT;
    default: return TEEC_NONE;
  }
}

// The directions a partial reference of type t needs of its block.
uint32_t directions_of_partial(uint32_t t) {
  switch (t) {
    case TEEC_MEMREF_PARTIAL_INPUT: return TEEC_MEM_INPUT;
    case TEEC_MEMREF_PARTIAL_OUTPUT: return TEEC_MEM_OUTPUT;
    default: return kBothDirections;
  }
}

// What a memory reference of type t at params[i] stands for: the temporary
// memref type it travels as, and the client's bytes (buffer, size). False
// when the reference breaks the rules.
struct memref_view {
  uint32_t type;
  void *buffer;
  size_t size;
};

bool view_of(const TEEC_Parameter &param, uint32_t t, memref_view *v) {
  if (wire_type_is_memref(t)) {
    *v = memref_view{t, param.tmpref.buffer, param.tmpref.size};
    return true;
  }
  const TEEC_RegisteredMemoryReference &ref = param.memref;
  const TEEC_SharedMemory *shm = ref.parent;
  if (!shm || !shm->buffer) return false;  // no block, or one released
  if (t == TEEC_MEMREF_WHOLE) {
    *v = memref_view{temp_type_of_flags(shm->flags), shm->buffer, shm->size};
    return v->type != TEEC_NONE;
  }
  const uint32_t needs = directions_of_partial(t);
  if ((shm->flags & needs) != needs) return false;
  if (ref.offset > shm->size || ref.size > shm->size - ref.offset) return false;
  *v = memref_view{t - (TEEC_MEMREF_PARTIAL_INPUT - TEEC_MEMREF_TEMP_INPUT),
                   static_cast<uint8_t *>(shm->buffer) + ref.offset, ref.size};
  return true;
}

}  // namespace

TEEC_Result params_from_operation(const TEEC_Operation *op, wire_params *out) {
  memset(out, 0, sizeof *out);
  if (!op) return TEEC_SUCCESS;
  if (op->paramTypes > 0xFFFFu) return TEEC_ERROR_BAD_PARAMETERS;
  for (int i = 0; i < 4; ++i) {
    uint32_t t = wire_param_type(op->paramTypes, i);
    wire_param &p = out->p[i];
    if (t == TEEC_NONE) continue;
    if (wire_type_is_value(t)) {
      out->types |= t << (4 * i);
      // A VALUE_OUTPUT reaches the TA as zero, as on OP-TEE: the client's
      // values (often never set) stay out of the frame.
      if (t != TEEC_VALUE_OUTPUT) {
        p.a = op->params[i].value.a;
        p.b = op->params[i].value.b;
      }
      continue;
    }
    memref_view v;
    if (!(wire_type_is_memref(t) || is_shared_memory_ref(t)) || !view_of(op->params[i], t, &v))
      return TEEC_ERROR_BAD_PARAMETERS;
    if (v.size > kMaxMemrefSize) return TEEC_ERROR_EXCESS_DATA;
    out->types |= v.type << (4 * i);
    p.size = static_cast<uint32_t>(v.size);
    p.null = v.buffer == nullptr;
    if (p.null && v.size && v.type != TEEC_MEMREF_TEMP_OUTPUT) return TEEC_ERROR_BAD_PARAMETERS;
    // An OUTPUT memref's bytes stay here: the TA sees zeros of its size.
    p.data = static_cast<const uint8_t *>(v.buffer);
    p.data_len = wire_request_bytes(v.type, p);
  }
  return TEEC_SUCCESS;
}

bool apply_answer(TEEC_Operation *op, const wire_params *sent, const wire_params *got) {
  if (got->types != sent->types) return false;
  for (int i = 0; i < 4; ++i) {
    uint32_t t = wire_param_type(sent->types, i);
    if (wire_type_is_memref(t) && got->p[i].data_len > wire_answer_bytes(wire_answer_room(sent->p[i]), got->p[i].size))
      return false;
  }
  if (!op) return true;
  for (int i = 0; i < 4; ++i) {
    uint32_t t = wire_param_type(sent->types, i);
    if (!wire_type_is_output(t)) continue;
    const wire_param &p = got->p[i];
    TEEC_Parameter &param = op->params[i];
    if (wire_type_is_value(t)) {
      param.value.a = p.a;
      param.value.b = p.b;
      continue;
    }
    // Where the bytes went out from is where they come back to.
    if (p.data_len) memcpy(const_cast<uint8_t *>(sent->p[i].data), p.data, p.data_len);
    if (is_shared_memory_ref(wire_param_type(op->paramTypes, i)))
      param.memref.size = p.size;
    else
      param.tmpref.size = p.size;
  }
  return true;
}

}  // namespace teesim
