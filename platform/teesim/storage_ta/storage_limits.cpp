#include "storage_limits.h"

#include "tee_ta_api.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The decimal value of the environment variable name when it lies in
// [1, ceiling], else fallback.
uint64_t limit_from_env(const char *name, uint64_t fallback, uint64_t ceiling) {
  const char *text = getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-' || value < 1 || value > ceiling) {
    EMSG("ignoring %s=%s: not a number from 1 to %llu", name, text, static_cast<unsigned long long>(ceiling));
    return fallback;
  }
  return value;
}

}  // namespace

uint32_t storage_max_object_from_env() {
  return static_cast<uint32_t>(
      limit_from_env(STORAGE_MAX_OBJECT_ENV, STORAGE_DEFAULT_MAX_OBJECT, STORAGE_MAX_OBJECT_CEILING));
}

uint64_t storage_owner_records_from_env() {
  return limit_from_env(STORAGE_OWNER_RECORDS_ENV, STORAGE_DEFAULT_OWNER_RECORDS, STORAGE_OWNER_RECORDS_CEILING);
}

uint64_t storage_owner_bytes_from_env() {
  return limit_from_env(STORAGE_OWNER_BYTES_ENV, STORAGE_DEFAULT_OWNER_BYTES, STORAGE_OWNER_BYTES_CEILING);
}

uint64_t storage_total_records_from_env() {
  return limit_from_env(STORAGE_TOTAL_RECORDS_ENV, STORAGE_DEFAULT_TOTAL_RECORDS, STORAGE_TOTAL_RECORDS_CEILING);
}

uint64_t storage_total_bytes_from_env() {
  return limit_from_env(STORAGE_TOTAL_BYTES_ENV, STORAGE_DEFAULT_TOTAL_BYTES, STORAGE_TOTAL_BYTES_CEILING);
}
