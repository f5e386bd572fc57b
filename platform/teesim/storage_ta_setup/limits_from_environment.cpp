// The storage TA's limits from the daemon's environment
// (limits_from_environment.h).
#include "limits_from_environment.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "tee_ta_api.h"

#include "storage_limits.h"
#include "ta_header.h"
#include "teesim_ta_core.h"

namespace {

struct limit_variable {
  const char *variable;
  const char *property;
};

constexpr limit_variable kVariables[] = {
    {"TEESIM_STORAGE_MAX_OBJECT", STORAGE_MAX_OBJECT_PROP},
    {"TEESIM_STORAGE_OWNER_OBJECTS", STORAGE_OWNER_RECORDS_PROP},
    {"TEESIM_STORAGE_OWNER_BYTES", STORAGE_OWNER_BYTES_PROP},
    {"TEESIM_STORAGE_TOTAL_OBJECTS", STORAGE_TOTAL_RECORDS_PROP},
    {"TEESIM_STORAGE_TOTAL_BYTES", STORAGE_TOTAL_BYTES_PROP},
};
constexpr size_t kVariableCount = sizeof kVariables / sizeof kVariables[0];

// Room for the variables' properties and a table of up to 32 of the TA's.
constexpr size_t kMaxTable = kVariableCount + 32;
user_ta_property table[kMaxTable];
uint32_t values[kVariableCount];

// The decimal value of text in [0, 2^32 - 1]; false for anything else.
bool parse_u32(const char *text, uint32_t *out) {
  if (text[0] < '0' || text[0] > '9') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

void set_limits_from_environment(void) {
  size_t n = 0;
  for (size_t i = 0; i < kVariableCount; ++i) {
    const char *text = getenv(kVariables[i].variable);
    if (text == nullptr || *text == '\0') continue;
    if (!parse_u32(text, &values[i])) {
      EMSG("ignoring %s=%s: not a decimal number up to 4294967295", kVariables[i].variable, text);
      continue;
    }
    table[n++] = user_ta_property{kVariables[i].property, USER_TA_PROP_TYPE_U32, &values[i]};
  }
  for (size_t i = 0; i < teesim_ta_num_props && n < kMaxTable; ++i) table[n++] = teesim_ta_props[i];
  teesim_set_ta_properties(table, n);
}
