/*
 * request_fields.cpp - reading the P0 records of request_fields.h. The
 * record is copied once into a local buffer, so a client that changes its
 * buffer meanwhile cannot make the checks and the use see different bytes.
 */
#include "request_fields.h"

namespace {

constexpr uint32_t kIdOffsetIdWithAuth = STORAGE_AUTH_SIZE; /* after auth_data */
constexpr uint32_t kIdOffsetAttr = 8 + STORAGE_AUTH_SIZE;   /* after type, perm, auth_data */
constexpr uint32_t kLongestRecord = kIdOffsetAttr + STORAGE_MAX_IDENT + 1;

bool holds_zero(const uint8_t *p, size_t n)
{
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == 0)
      return true;
  }
  return false;
}

uint32_t load_u32(const uint8_t *p)
{
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

/* Copies p0 (offset bytes of fixed fields, then the identifier and its
 * zero) into rec and checks the identifier; *size receives its size. */
TEE_Result copy_record(const TEE_Param &p0, uint32_t offset, uint8_t rec[kLongestRecord], size_t *size)
{
  const size_t n = p0.memref.size;
  if (p0.memref.buffer == NULL || n < offset + 2 || n > offset + STORAGE_MAX_IDENT + 1) {
    EMSG("record of %zu bytes: the identifier must be 1 to %u characters and its zero", n, STORAGE_MAX_IDENT);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  memcpy(rec, p0.memref.buffer, n);
  if (rec[n - 1] != 0 || holds_zero(rec + offset, n - offset - 1)) {
    EMSG("identifier does not end in a zero at the end of its record");
    return TEE_ERROR_BAD_PARAMETERS;
  }
  *size = n;
  return TEE_SUCCESS;
}

void fill_identifier(const uint8_t *rec, size_t size, uint32_t offset, request_id *out)
{
  out->ident_len = (uint32_t)(size - offset - 1);
  memset(out->ident, 0, sizeof out->ident);
  memcpy(out->ident, rec + offset, out->ident_len);
}

}  // namespace

TEE_Result read_id_with_auth(const TEE_Param &p0, request_id *out)
{
  uint8_t rec[kLongestRecord];
  size_t size = 0;
  const TEE_Result res = copy_record(p0, kIdOffsetIdWithAuth, rec, &size);
  if (res != TEE_SUCCESS)
    return res;
  memcpy(out->auth_data, rec, STORAGE_AUTH_SIZE);
  fill_identifier(rec, size, kIdOffsetIdWithAuth, out);
  out->type = 0;
  out->perm = 0;
  return TEE_SUCCESS;
}

TEE_Result read_secure_data_attr(const TEE_Param &p0, request_id *out)
{
  uint8_t rec[kLongestRecord];
  size_t size = 0;
  const TEE_Result res = copy_record(p0, kIdOffsetAttr, rec, &size);
  if (res != TEE_SUCCESS)
    return res;
  out->type = load_u32(rec);
  out->perm = load_u32(rec + 4);
  memcpy(out->auth_data, rec + 8, STORAGE_AUTH_SIZE);
  fill_identifier(rec, size, kIdOffsetAttr, out);
  return TEE_SUCCESS;
}

TEE_Result check_param_types(const char *command, uint32_t types, uint32_t expected)
{
  if (types == expected)
    return TEE_SUCCESS;
  EMSG("%s: parameter types 0x%x refused, expected 0x%x", command, (unsigned)types, (unsigned)expected);
  return TEE_ERROR_BAD_PARAMETERS;
}
