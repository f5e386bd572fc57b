// provider.cpp - OSSL_provider_init of the vorlu_tee OpenSSL 3 provider.
//
// The module answers OpenSSL's queries with the operations it implements
// (today the random generator of tee_random.h) and its parameters: name,
// version, build information and status. Its context is a provider_core,
// freed at teardown. Every algorithm carries the property
// "provider=vorlu_tee", so a configuration or a property query can ask for
// it by name (docs/openssl_provider.md).
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <new>

#include "provider_core.h"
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

const OSSL_ALGORITHM *query_operation(void *, int operation_id, int *no_cache) {
  *no_cache = 0;
  switch (operation_id) {
    case OSSL_OP_RAND: return random_algorithms;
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

void teardown(void *provctx) { delete static_cast<provider_core *>(provctx); }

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
  *out = vorlu_provider::provider_functions;
  *provctx = core;
  return 1;
}
