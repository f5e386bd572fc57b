// provider.cpp - OSSL_provider_init of the vorlu_tee OpenSSL 3 provider.
//
// The module answers OpenSSL's queries with the operations it implements
// (the random generator of tee_random.h; the store, key management and
// signature of held SM2 keys, key_store.h, key_management.h, signature.h;
// the encoders that refuse their private half, private_key_refusal.h)
// and its parameters: name, version, build information and status. Its
// context is a provider_core with a child of the caller's library context
// (for SM3 from the providers the caller loaded), freed at teardown. Every algorithm carries the property
// "provider=vorlu_tee", so a configuration or a property query can ask for
// it by name (docs/openssl_provider.md).
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <new>

#include "held_key.h"
#include "key_management.h"
#include "key_store.h"
#include "private_key_refusal.h"
#include "provider_core.h"
#include "signature.h"
#include "tee_random.h"

#ifndef VORLU_TEE_VERSION
#error "VORLU_TEE_VERSION must be defined by the build"
#endif

namespace vorlu_provider {

namespace {

constexpr char kProviderName[] = "vorlu-tee: SM2, SM3, SM4 and random bytes in a TEE";
constexpr char kProperties[] = "provider=vorlu_tee";

const OSSL_ALGORITHM random_algorithms[] = {
    {"VORLU-TEE-RAND", kProperties, tee_random_functions, "random bytes from crypto_engine"},
    {nullptr, nullptr, nullptr, nullptr},
};

const OSSL_ALGORITHM store_algorithms[] = {
    {kKeyUriScheme, kProperties, key_store_functions, "SM2 keys held in the TEE, vorlu-tee:key/NAME"},
    {nullptr, nullptr, nullptr, nullptr},
};

const OSSL_ALGORITHM key_management_algorithms[] = {
    {"SM2:1.2.156.10197.1.301", kProperties, key_management_functions, "SM2 keys held in the TEE"},
    {nullptr, nullptr, nullptr, nullptr},
};

const OSSL_ALGORITHM signature_algorithms[] = {
    {"SM2:1.2.156.10197.1.301", kProperties, signature_functions, "SM2 with SM3 by a key held in the TEE"},
    {nullptr, nullptr, nullptr, nullptr},
};

#define VORLU_PRIVATE_OUTPUT(output, structure)                                             \
  {                                                                                         \
    "SM2:1.2.156.10197.1.301", "provider=vorlu_tee,output=" output ",structure=" structure, \
        private_key_refusal_functions, "refuses to write a held key's private half"         \
  }
const OSSL_ALGORITHM encoder_algorithms[] = {
    VORLU_PRIVATE_OUTPUT("pem", "PrivateKeyInfo"),
    VORLU_PRIVATE_OUTPUT("der", "PrivateKeyInfo"),
    VORLU_PRIVATE_OUTPUT("pem", "EncryptedPrivateKeyInfo"),
    VORLU_PRIVATE_OUTPUT("der", "EncryptedPrivateKeyInfo"),
    VORLU_PRIVATE_OUTPUT("pem", "type-specific"),
    VORLU_PRIVATE_OUTPUT("der", "type-specific"),
    {nullptr, nullptr, nullptr, nullptr},
};
#undef VORLU_PRIVATE_OUTPUT

const OSSL_ALGORITHM *query_operation(void *, int operation_id, int *no_cache) {
  *no_cache = 0;
  switch (operation_id) {
    case OSSL_OP_RAND: return random_algorithms;
    case OSSL_OP_STORE: return store_algorithms;
    case OSSL_OP_KEYMGMT: return key_management_algorithms;
    case OSSL_OP_SIGNATURE: return signature_algorithms;
    case OSSL_OP_ENCODER: return encoder_algorithms;
    default: return nullptr;
  }
}

const OSSL_PARAM *gettable_params(void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_NAME, nullptr, 0),
      OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_VERSION, nullptr, 0),
      OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_BUILDINFO, nullptr, 0),
      OSSL_PARAM_int(OSSL_PROV_PARAM_STATUS, nullptr),
      OSSL_PARAM_END,
  };
  return params;
}

int get_params(void *, OSSL_PARAM params[]) {
  OSSL_PARAM *p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_NAME);
  if (p != nullptr && !OSSL_PARAM_set_utf8_ptr(p, kProviderName)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_VERSION);
  if (p != nullptr && !OSSL_PARAM_set_utf8_ptr(p, VORLU_TEE_VERSION)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_BUILDINFO);
  if (p != nullptr && !OSSL_PARAM_set_utf8_ptr(p, "libvorlu_tee " VORLU_TEE_VERSION)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_STATUS);
  if (p != nullptr && !OSSL_PARAM_set_int(p, 1)) return 0;
  return 1;
}

const OSSL_ITEM *get_reason_strings(void *) { return provider_reason_strings(); }

void teardown(void *provctx) {
  provider_core *core = static_cast<provider_core *>(provctx);
  OSSL_LIB_CTX_free(core->libctx);
  delete core;
}

const OSSL_DISPATCH provider_functions[] = {
    dispatch_entry(OSSL_FUNC_PROVIDER_TEARDOWN, teardown),
    dispatch_entry(OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, gettable_params),
    dispatch_entry(OSSL_FUNC_PROVIDER_GET_PARAMS, get_params),
    dispatch_entry(OSSL_FUNC_PROVIDER_QUERY_OPERATION, query_operation),
    dispatch_entry(OSSL_FUNC_PROVIDER_GET_REASON_STRINGS, get_reason_strings),
    {0, nullptr},
};

}  // namespace

}  // namespace vorlu_provider

extern "C" __attribute__((visibility("default"))) int OSSL_provider_init(const OSSL_CORE_HANDLE *handle,
                                                                         const OSSL_DISPATCH *in,
                                                                         const OSSL_DISPATCH **out, void **provctx) {
  auto *core = new (std::nothrow) vorlu_provider::provider_core;
  if (core == nullptr) return 0;
  vorlu_provider::read_core_table(core, handle, in);
  core->libctx = OSSL_LIB_CTX_new_child(handle, in);
  if (core->libctx == nullptr) {
    delete core;
    return 0;
  }
  *out = vorlu_provider::provider_functions;
  *provctx = core;
  return 1;
}
