#include "errors.h"

#include <cstdint>
#include <cstdio>

#include <tee_client_api.h>

#include "tee_probe.h"
#include "tool_error.h"
#include "vorlu_tee_client.h"

namespace {

std::string hex_code(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", value);
  return buf;
}

}  // namespace

std::string describe_result(VT_Result result, ResultSource source) {
  const std::string code = hex_code(result);
  const char *name = vorlu_tee_result_name(result);
  if (name == nullptr) return code + " (" + vorlu_tee_strerror(result) + ")";
  // The Internal Core API's results share their values and the rest of
  // their names with the Client API's.
  constexpr std::string_view client_prefix = "TEEC_ERROR_";
  std::string shown = name;
  if (source == ResultSource::storage && shown.starts_with(client_prefix))
    shown = "TEE_ERROR_" + shown.substr(client_prefix.size());
  return shown + " (" + code + ")";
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
  // A storage TA older than the command: key deletion and listing are
  // recent ones.
  if (result == TEEC_ERROR_NOT_SUPPORTED && source == ResultSource::storage)
    message += "; the storage TA of this TEE predates this command";
  throw ToolError(message);
}
