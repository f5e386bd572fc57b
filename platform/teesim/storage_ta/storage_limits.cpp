#include "storage_limits.h"

#include "tee_ta_api.h"

#include <cerrno>
#include <cstdlib>

uint32_t storage_max_object_from_env() {
  const char *text = getenv(STORAGE_MAX_OBJECT_ENV);
  if (text == nullptr || *text == '\0') return STORAGE_DEFAULT_MAX_OBJECT;
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-' || value < 1 || value > STORAGE_MAX_OBJECT_CEILING) {
    EMSG("ignoring %s=%s: not a number from 1 to %u", STORAGE_MAX_OBJECT_ENV, text, STORAGE_MAX_OBJECT_CEILING);
    return STORAGE_DEFAULT_MAX_OBJECT;
  }
  return static_cast<uint32_t>(value);
}
