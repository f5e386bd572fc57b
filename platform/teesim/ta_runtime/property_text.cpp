#include "property_text.h"

#include <inttypes.h>
#include <stdio.h>

namespace {

int uuid_text(const TEE_UUID *u, char *buf, size_t len) {
  const uint8_t *c = u->clockSeqAndNode;
  return snprintf(buf, len, "%08" PRIx32 "-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", u->timeLow, u->timeMid,
                  u->timeHiAndVersion, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

}  // namespace

int teesim_property_text(const struct user_ta_property *prop, char *buf, size_t len) {
  switch (prop->type) {
    case USER_TA_PROP_TYPE_BOOL:
      return snprintf(buf, len, "%s", *static_cast<const bool *>(prop->value) ? "true" : "false");
    case USER_TA_PROP_TYPE_U32: return snprintf(buf, len, "%" PRIu32, *static_cast<const uint32_t *>(prop->value));
    case USER_TA_PROP_TYPE_U64: return snprintf(buf, len, "%" PRIu64, *static_cast<const uint64_t *>(prop->value));
    case USER_TA_PROP_TYPE_STRING: return snprintf(buf, len, "%s", static_cast<const char *>(prop->value));
    case USER_TA_PROP_TYPE_UUID: return uuid_text(static_cast<const TEE_UUID *>(prop->value), buf, len);
    case USER_TA_PROP_TYPE_IDENTITY: {
      // The login in hexadecimal, a colon, the UUID.
      const TEE_Identity *id = static_cast<const TEE_Identity *>(prop->value);
      const int n = snprintf(buf, len, "%" PRIx32 ":", id->login);
      if (n < 0) return n;
      const size_t used = static_cast<size_t>(n) < len ? static_cast<size_t>(n) : len;
      const int m = uuid_text(&id->uuid, buf + used, len - used);
      return m < 0 ? m : n + m;
    }
    case USER_TA_PROP_TYPE_BINARY_BLOCK: break;
  }
  return -1;
}
