#include "errors.h"

#include <cstdint>
#include <cstdio>

#include <tee_client_api.h>

#include "tee_probe.h"
#include "tool_error.h"

namespace {

struct ResultName {
  uint32_t value;
  const char *name;
};

// Codes of the library and of crypto_engine's status words.
const ResultName library_names[] = {
    {0xFF100001u, "VT_ERR_BAD_PARAM"},  {0xFF100002u, "VT_ERR_BAD_LENGTH"},
    {0xFF101004u, "VT_ERR_APP_DIGEST"}, {0xFF101005u, "VT_ERR_APP_PATH"},
    {0xFFFE0000u, "VT_ERR_TA_STATUS"},  {0xFF030002u, "SM2_ERR_CIPHERTEXT_TOO_SHORT"},
};

// GlobalPlatform result values shared by the Client API (TEEC_ERROR_) and
// the Internal Core API (TEE_ERROR_); the prefix is added by source.
const ResultName shared_names[] = {
    {0xFFFF0000u, "GENERIC"},         {0xFFFF0001u, "ACCESS_DENIED"}, {0xFFFF0002u, "CANCEL"},
    {0xFFFF0003u, "ACCESS_CONFLICT"}, {0xFFFF0004u, "EXCESS_DATA"},   {0xFFFF0005u, "BAD_FORMAT"},
    {0xFFFF0006u, "BAD_PARAMETERS"},  {0xFFFF0007u, "BAD_STATE"},     {0xFFFF0008u, "ITEM_NOT_FOUND"},
    {0xFFFF0009u, "NOT_IMPLEMENTED"}, {0xFFFF000Au, "NOT_SUPPORTED"}, {0xFFFF000Bu, "NO_DATA"},
    {0xFFFF000Cu, "OUT_OF_MEMORY"},   {0xFFFF000Du, "BUSY"},          {0xFFFF000Eu, "COMMUNICATION"},
    {0xFFFF000Fu, "SECURITY"},        {0xFFFF0010u, "SHORT_BUFFER"},  {0xFFFF0011u, "EXTERNAL_CANCEL"},
    {0xFFFF3024u, "TARGET_DEAD"},
};

// Results only the Internal Core API defines (a storage TA's answers).
const ResultName storage_names[] = {
    {0xF0100001u, "TEE_ERROR_CORRUPT_OBJECT"},
    {0xF0100002u, "TEE_ERROR_CORRUPT_OBJECT_2"},
    {0xF0100003u, "TEE_ERROR_STORAGE_NOT_AVAILABLE"},
    {0xF0100004u, "TEE_ERROR_STORAGE_NOT_AVAILABLE_2"},
    {0xFFFF300Fu, "TEE_ERROR_OVERFLOW"},
    {0xFFFF3041u, "TEE_ERROR_STORAGE_NO_SPACE"},
    {0xFFFF3071u, "TEE_ERROR_MAC_INVALID"},
    {0xFFFF3072u, "TEE_ERROR_SIGNATURE_INVALID"},
};

template <size_t N>
const char *find_name(const ResultName (&table)[N], uint32_t value) {
  for (const ResultName &entry : table)
    if (entry.value == value) return entry.name;
  return nullptr;
}

std::string hex_code(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", value);
  return buf;
}

}  // namespace

std::string describe_result(VT_Result result, ResultSource source) {
  std::string code = hex_code(result);
  if (const char *name = find_name(library_names, result)) return std::string(name) + " (" + code + ")";
  if (const char *name = find_name(shared_names, result)) {
    const char *prefix = source == ResultSource::storage ? "TEE_ERROR_" : "TEEC_ERROR_";
    return prefix + std::string(name) + " (" + code + ")";
  }
  if (const char *name = find_name(storage_names, result)) return std::string(name) + " (" + code + ")";
  return code;
}

void check_result(VT_Result result, std::string_view what, ResultSource source, std::string_view length_rule) {
  if (result == 0) return;
  if (result == TEEC_ERROR_ITEM_NOT_FOUND && !tee_reachable())
    throw ToolError(std::string(what) + ": " + kNoTeeReachable);
  if (result == TEEC_ERROR_ITEM_NOT_FOUND && source == ResultSource::storage && !storage_ta_present())
    throw ToolError(std::string(what) + ": " + kNoStorageTa);
  std::string message = std::string(what) + ": " + describe_result(result, source);
  // A refused length, by the library or by the TEE's bound on one request.
  constexpr VT_Result excess_data = 0xFFFF0004u;
  if ((result == VT_ERR_BAD_LENGTH || result == excess_data) && !length_rule.empty())
    message += "; " + std::string(length_rule);
  throw ToolError(message);
}
