#include "request_fields.h"

#include <cstring>

namespace {

constexpr uint32_t kAuthSize = 32;
constexpr uint32_t kMaxIdent = 64;
constexpr uint32_t kIdOffsetIdWithAuth = kAuthSize; /* after auth_data */
constexpr uint32_t kIdOffsetAttr = 8 + kAuthSize;   /* after type, perm, auth_data */

// Checks the identifier field that runs from offset to the end of p0.
TEE_Result parse_identifier(const TEE_Param &p0, uint32_t offset, request_id *out) {
  const uint32_t size = p0.memref.size;
  if (p0.memref.buffer == nullptr || size < offset + 2 || size > offset + kMaxIdent + 1) {
    EMSG("record of %u bytes: the identifier must be 1 to %u characters and its zero", size, kMaxIdent);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  const uint8_t *rec = static_cast<const uint8_t *>(p0.memref.buffer);
  const uint32_t ident_len = size - offset - 1;
  if (rec[size - 1] != 0 || memchr(rec + offset, 0, ident_len) != nullptr) {
    EMSG("identifier does not end in a zero at the end of its record");
    return TEE_ERROR_BAD_PARAMETERS;
  }
  out->ident = reinterpret_cast<const char *>(rec + offset);
  out->ident_len = ident_len;
  return TEE_SUCCESS;
}

}  // namespace

TEE_Result parse_id_with_auth(const TEE_Param &p0, request_id *out) {
  const TEE_Result res = parse_identifier(p0, kIdOffsetIdWithAuth, out);
  if (res != TEE_SUCCESS) return res;
  out->auth_data = static_cast<const uint8_t *>(p0.memref.buffer);
  return TEE_SUCCESS;
}

TEE_Result parse_secure_data_attr(const TEE_Param &p0, request_id *out, uint32_t *type, uint32_t *perm) {
  const TEE_Result res = parse_identifier(p0, kIdOffsetAttr, out);
  if (res != TEE_SUCCESS) return res;
  const uint8_t *rec = static_cast<const uint8_t *>(p0.memref.buffer);
  memcpy(type, rec, sizeof *type);
  memcpy(perm, rec + 4, sizeof *perm);
  out->auth_data = rec + 8;
  return TEE_SUCCESS;
}

TEE_Result check_param_types(const char *command, uint32_t types, uint32_t expected) {
  if (types == expected) return TEE_SUCCESS;
  EMSG("%s: parameter types 0x%x refused, expected 0x%x", command, types, expected);
  return TEE_ERROR_BAD_PARAMETERS;
}
