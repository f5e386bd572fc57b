// The names of the caller's own records (vorlu_tee_storage_list): command 20
// into a first buffer that holds a typical listing whole, then, when the TA
// answers that it needs more, into a buffer of the size it names, again with
// the size it answers if records were added in between. Each short answer
// is a failed invocation, which the library reports on standard error: the
// first buffer spares a successful listing of a few dozen records that line.
#include <cstdlib>
#include <cstring>

#include "storage_request.h"
#include "vt_export.h"

namespace {

// Records added between the asking and the reading make the buffer short
// again; a few more tries cover any caller that is not storing meanwhile.
constexpr int kMaxTries = 4;
// About 60 records of 64-byte names, 200 of 16-byte ones.
constexpr uint32_t kFirstListing = 4096;

// Command 20 into out (size bytes; none for 0); *raw receives the TA's
// result, *needed the size it gave.
VT_Result send_list(const uint8_t *digest, uint8_t *out, uint32_t size, TEEC_Result *raw, uint32_t *needed) {
  uint8_t auth[32];
  memcpy(auth, digest, sizeof auth);
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_VALUE_OUTPUT);
  op.params[0].tmpref.buffer = auth;
  op.params[0].tmpref.size = sizeof auth;
  op.params[1].tmpref.buffer = out;
  op.params[1].tmpref.size = size;
  *raw = invoke_storage_ta(CMD_SOS_LIST, &op);
  *needed = static_cast<uint32_t>(op.params[1].tmpref.size);
  return map_standard_result(*raw, op);
}

}  // namespace

extern "C" {

VT_API VT_Result vorlu_tee_storage_list(VORLU_TEE_DATA *list) {
  if (list == nullptr) return VT_ERR_BAD_PARAM;
  list->dptr = nullptr;
  list->dsize = 0;
  uint8_t digest[32] = {};
  VT_Result res = check_app_sign(digest);
  if (res != 0) return res;

  uint32_t size = kFirstListing;
  uint8_t *buf = static_cast<uint8_t *>(malloc(size));
  if (buf == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
  for (int attempt = 0; attempt < kMaxTries; ++attempt) {
    TEEC_Result raw = TEEC_SUCCESS;
    uint32_t needed = 0;
    res = send_list(digest, buf, size, &raw, &needed);
    if (raw == TEEC_SUCCESS) {
      if (needed == 0) break;  // no records: NULL and 0
      // More than the buffer held would break the interface.
      if (needed > size) {
        res = TEEC_ERROR_BAD_FORMAT;
        break;
      }
      list->dptr = buf;
      list->dsize = needed;
      return 0;
    }
    if (raw != TEEC_ERROR_SHORT_BUFFER || needed <= size) break;
    uint8_t *bigger = static_cast<uint8_t *>(realloc(buf, needed));
    if (bigger == nullptr) {
      res = TEEC_ERROR_OUT_OF_MEMORY;
      break;
    }
    buf = bigger;
    size = needed;
  }
  free(buf);
  return res;
}

}  // extern "C"
