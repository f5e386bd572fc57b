// TEE_GetPropertyAs* over three property sets: the current TA's table, the
// current client (the process that sent the request, as the daemon
// established it, and the identity of its session's login) and the TEE
// implementation (teesim's storage directory). Enumerators are not provided.
// A NULL argument returns TEE_ERROR_BAD_PARAMETERS rather than panicking,
// so a faulty call shows up as a result a test can see.

#include <string.h>

#include "tee_ta_api.h"

#include "property_text.h"
#include "teesim_ta_core.h"

namespace {

constexpr size_t kTextMax = 4096;

struct client_identity {
  uint32_t pid;
  uint32_t uid;
  char path[kTextMax];
  TEE_Identity identity;
};

const user_ta_property *ta_props;
size_t ta_prop_count;
client_identity client;
char storage_dir[kTextMax];
bool storage_dir_set;
TEE_UUID ta_uuid;
bool ta_uuid_set;

void copy_text(char *dst, const char *src) {
  size_t n = src ? strnlen(src, kTextMax - 1) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = '\0';
}

// Finds name in the set; *out is filled with a table entry or a view of the
// client or implementation properties.
TEE_Result find_property(TEE_PropSetHandle set, const char *name, user_ta_property *out) {
  if (set == TEE_PROPSET_CURRENT_TA) {
    for (size_t i = 0; i < ta_prop_count; ++i)
      if (strcmp(ta_props[i].name, name) == 0) {
        *out = ta_props[i];
        return TEE_SUCCESS;
      }
  } else if (set == TEE_PROPSET_CURRENT_CLIENT) {
    const user_ta_property entries[] = {
        {"teesim.client.pid", USER_TA_PROP_TYPE_U32, &client.pid},
        {"teesim.client.uid", USER_TA_PROP_TYPE_U32, &client.uid},
        {"teesim.client.path", USER_TA_PROP_TYPE_STRING, client.path},
        {"gpd.client.identity", USER_TA_PROP_TYPE_IDENTITY, &client.identity},
    };
    for (const user_ta_property &e : entries)
      if (strcmp(e.name, name) == 0) {
        *out = e;
        return TEE_SUCCESS;
      }
  } else if (set == TEE_PROPSET_TEE_IMPLEMENTATION) {
    if (storage_dir_set && strcmp(name, "teesim.storage.dir") == 0) {
      *out = {"teesim.storage.dir", USER_TA_PROP_TYPE_STRING, storage_dir};
      return TEE_SUCCESS;
    }
  }
  return TEE_ERROR_ITEM_NOT_FOUND;
}

}  // namespace

extern "C" void teesim_set_ta_properties(const struct user_ta_property *props, size_t count) {
  ta_props = props;
  ta_prop_count = props ? count : 0;
}

extern "C" void teesim_set_current_client(uint32_t pid, uint32_t uid, const char *path) {
  client.pid = pid;
  client.uid = uid;
  copy_text(client.path, path);
}

extern "C" void teesim_set_client_identity(const TEE_Identity *identity) {
  client.identity = identity ? *identity : TEE_Identity{TEE_LOGIN_PUBLIC, {}};
}

extern "C" void teesim_set_ta_uuid(const TEE_UUID *uuid) {
  ta_uuid_set = uuid != nullptr;
  if (uuid) ta_uuid = *uuid;
}

extern "C" bool teesim_current_ta_uuid(TEE_UUID *uuid) {
  if (ta_uuid_set) *uuid = ta_uuid;
  return ta_uuid_set;
}

extern "C" void teesim_set_storage_dir(const char *dir) {
  storage_dir_set = dir != nullptr;
  copy_text(storage_dir, dir);
}

extern "C" TEE_Result TEE_GetPropertyAsString(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                              char *valueBuffer, size_t *valueBufferLen) {
  if (!name || !valueBufferLen || (!valueBuffer && *valueBufferLen)) return TEE_ERROR_BAD_PARAMETERS;
  user_ta_property prop;
  TEE_Result r = find_property(propsetOrEnumerator, name, &prop);
  if (r != TEE_SUCCESS) return r;
  static char text[kTextMax];  // static: the kit's stack share is small
  int n = teesim_property_text(&prop, text, sizeof text);
  if (n < 0) return TEE_ERROR_BAD_FORMAT;
  size_t need = static_cast<size_t>(n) + 1;
  if (need > sizeof text) need = sizeof text;
  if (*valueBufferLen < need) {
    *valueBufferLen = need;
    return TEE_ERROR_SHORT_BUFFER;
  }
  memcpy(valueBuffer, text, need);
  *valueBufferLen = need;
  return TEE_SUCCESS;
}

extern "C" TEE_Result TEE_GetPropertyAsU32(TEE_PropSetHandle propsetOrEnumerator, const char *name, uint32_t *value) {
  if (!name || !value) return TEE_ERROR_BAD_PARAMETERS;
  user_ta_property prop;
  TEE_Result r = find_property(propsetOrEnumerator, name, &prop);
  if (r != TEE_SUCCESS) return r;
  if (prop.type != USER_TA_PROP_TYPE_U32) return TEE_ERROR_BAD_FORMAT;
  *value = *static_cast<const uint32_t *>(prop.value);
  return TEE_SUCCESS;
}

extern "C" TEE_Result TEE_GetPropertyAsBool(TEE_PropSetHandle propsetOrEnumerator, const char *name, bool *value) {
  if (!name || !value) return TEE_ERROR_BAD_PARAMETERS;
  user_ta_property prop;
  TEE_Result r = find_property(propsetOrEnumerator, name, &prop);
  if (r != TEE_SUCCESS) return r;
  if (prop.type != USER_TA_PROP_TYPE_BOOL) return TEE_ERROR_BAD_FORMAT;
  *value = *static_cast<const bool *>(prop.value);
  return TEE_SUCCESS;
}

extern "C" TEE_Result TEE_GetPropertyAsIdentity(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                                TEE_Identity *value) {
  if (!name || !value) return TEE_ERROR_BAD_PARAMETERS;
  user_ta_property prop;
  TEE_Result r = find_property(propsetOrEnumerator, name, &prop);
  if (r != TEE_SUCCESS) return r;
  if (prop.type != USER_TA_PROP_TYPE_IDENTITY) return TEE_ERROR_BAD_FORMAT;
  *value = *static_cast<const TEE_Identity *>(prop.value);
  return TEE_SUCCESS;
}
