#include "key_management.h"

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <string.h>

#include <new>

#include "held_key.h"
#include "provider_core.h"

namespace vorlu_provider {

namespace {

constexpr int kBits = 256, kSecurityBits = 128;
// DER of an ECDSA-Sig-Value with two 33-byte INTEGERs.
constexpr int kMaxSignatureSize = 72;

void *key_new(void *provctx) {
  held_key *key = new (std::nothrow) held_key;
  if (key != nullptr) key->core = static_cast<const provider_core *>(provctx);
  return key;
}

void key_free(void *keydata) { delete static_cast<held_key *>(keydata); }

// A copy of the store's object: the store keeps its own until it closes.
void *key_load(const void *reference, size_t reference_sz) {
  if (reference_sz != sizeof(held_key *)) return nullptr;
  const held_key *from = *static_cast<held_key *const *>(reference);
  return new (std::nothrow) held_key(*from);
}

int key_has(const void *keydata, int selection) {
  const held_key *key = static_cast<const held_key *>(keydata);
  if (key == nullptr) return 0;
  // A named key is held: its private half is in the TEE.
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && key->name.empty()) return 0;
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && !key->has_pub) return 0;
  return 1;
}

int key_match(const void *a, const void *b, int selection) {
  const held_key *x = static_cast<const held_key *>(a), *y = static_cast<const held_key *>(b);
  if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == 0) return 1;  // one group: SM2
  return x->has_pub && y->has_pub && memcmp(x->pub, y->pub, sizeof x->pub) == 0;
}

const OSSL_PARAM *key_gettable_params(void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_int(OSSL_PKEY_PARAM_BITS, nullptr),
      OSSL_PARAM_int(OSSL_PKEY_PARAM_SECURITY_BITS, nullptr),
      OSSL_PARAM_int(OSSL_PKEY_PARAM_MAX_SIZE, nullptr),
      OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_DEFAULT_DIGEST, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_MANDATORY_DIGEST, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, nullptr, 0),
      OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

int key_get_params(void *keydata, OSSL_PARAM params[]) {
  const held_key *key = static_cast<const held_key *>(keydata);
  OSSL_PARAM *p;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_BITS)) != nullptr && !OSSL_PARAM_set_int(p, kBits)) return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_SECURITY_BITS)) != nullptr &&
      !OSSL_PARAM_set_int(p, kSecurityBits))
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_MAX_SIZE)) != nullptr && !OSSL_PARAM_set_int(p, kMaxSignatureSize))
    return 0;
  for (const char *name : {OSSL_PKEY_PARAM_DEFAULT_DIGEST, OSSL_PKEY_PARAM_MANDATORY_DIGEST})
    if ((p = OSSL_PARAM_locate(params, name)) != nullptr && !OSSL_PARAM_set_utf8_string(p, "SM3")) return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_GROUP_NAME)) != nullptr && !OSSL_PARAM_set_utf8_string(p, "SM2"))
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY)) != nullptr) {
    if (!key->has_pub) return 0;
    uint8_t octets[65];
    public_key_octets(*key, octets);
    if (!OSSL_PARAM_set_octet_string(p, octets, sizeof octets)) return 0;
  }
  return 1;
}

const OSSL_PARAM *key_export_types(int selection) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, nullptr, 0),
      OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0),
      OSSL_PARAM_END,
  };
  return (selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && (selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) == 0
             ? nullptr
             : params;
}

int key_export(void *keydata, int selection, OSSL_CALLBACK *param_cb, void *cbarg) {
  const held_key *key = static_cast<const held_key *>(keydata);
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && (selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) == 0) {
    PROVIDER_ERROR(key->core, kReasonPrivateHalf, "key '%s'", key->name.c_str());
    return 0;
  }
  if (!key->has_pub) return 0;
  uint8_t octets[65];
  public_key_octets(*key, octets);
  char group[] = "SM2";
  OSSL_PARAM params[] = {
      OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_PUB_KEY, octets, sizeof octets),
      OSSL_PARAM_END,
  };
  return param_cb(params, cbarg);
}

const char *key_query_operation_name(int operation_id) { return operation_id == OSSL_OP_SIGNATURE ? "SM2" : nullptr; }

}  // namespace

const OSSL_DISPATCH key_management_functions[] = {
    dispatch_entry(OSSL_FUNC_KEYMGMT_NEW, key_new),
    dispatch_entry(OSSL_FUNC_KEYMGMT_FREE, key_free),
    dispatch_entry(OSSL_FUNC_KEYMGMT_LOAD, key_load),
    dispatch_entry(OSSL_FUNC_KEYMGMT_HAS, key_has),
    dispatch_entry(OSSL_FUNC_KEYMGMT_MATCH, key_match),
    dispatch_entry(OSSL_FUNC_KEYMGMT_GETTABLE_PARAMS, key_gettable_params),
    dispatch_entry(OSSL_FUNC_KEYMGMT_GET_PARAMS, key_get_params),
    dispatch_entry(OSSL_FUNC_KEYMGMT_EXPORT_TYPES, key_export_types),
    dispatch_entry(OSSL_FUNC_KEYMGMT_EXPORT, key_export),
    dispatch_entry(OSSL_FUNC_KEYMGMT_QUERY_OPERATION_NAME, key_query_operation_name),
    {0, nullptr},
};

}  // namespace vorlu_provider
