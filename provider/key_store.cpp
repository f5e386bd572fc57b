#include "key_store.h"

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/core_object.h>
#include <openssl/params.h>

#include <new>

#include "held_key.h"
#include "provider_core.h"
#include "vorlu_tee_client.h"

namespace vorlu_provider {

namespace {

struct store_ctx {
  const provider_core *core = nullptr;
  held_key key;
  bool generate = false;  // a vorlu-tee:new-key/ URI
  bool done = false;
};

void *store_open(void *provctx, const char *uri) {
  const provider_core *core = static_cast<const provider_core *>(provctx);
  std::string name;
  bool generate = false;
  if (!parse_key_uri(uri, &name, &generate)) {
    PROVIDER_ERROR(core, kReasonBadUri,
                   "'%s' is not vorlu-tee:key/NAME or vorlu-tee:new-key/NAME, NAME of 1 to 64 bytes", uri);
    return nullptr;
  }
  store_ctx *ctx = new (std::nothrow) store_ctx;
  if (ctx == nullptr) {
    PROVIDER_ERROR(core, kReasonNoMemory, "a store context");
    return nullptr;
  }
  ctx->core = core;
  ctx->key.core = core;
  ctx->key.name = name;
  ctx->generate = generate;
  return ctx;
}

const OSSL_PARAM *store_settable_ctx_params(void *) {
  static const OSSL_PARAM params[] = {OSSL_PARAM_END};
  return params;
}

// What OpenSSL says it expects changes nothing: a URI names one key.
int store_set_ctx_params(void *, const OSSL_PARAM[]) { return 1; }

int store_load(void *vctx, OSSL_CALLBACK *object_cb, void *object_cbarg, OSSL_PASSPHRASE_CALLBACK *, void *) {
  store_ctx *ctx = static_cast<store_ctx *>(vctx);
  ctx->done = true;
  const uint32_t r = ctx->generate ? generate_held_key(&ctx->key) : read_public_half(&ctx->key);
  if (r != 0) {
    if (ctx->generate)
      PROVIDER_ERROR(ctx->core, kReasonNoHeldKey, "no new key '%s'%s: TEE result 0x%08x", ctx->key.name.c_str(),
                     r == TEEC_ERROR_ACCESS_CONFLICT ? " (the name holds a key already)" : "",
                     static_cast<unsigned>(r));
    else
      PROVIDER_ERROR(ctx->core, kReasonNoHeldKey, "no held key '%s' for this program: TEE result 0x%08x",
                     ctx->key.name.c_str(), static_cast<unsigned>(r));
    return 0;
  }
  int object_type = OSSL_OBJECT_PKEY;
  held_key *reference = &ctx->key;
  char data_type[] = "SM2";
  OSSL_PARAM params[] = {
      OSSL_PARAM_int(OSSL_OBJECT_PARAM_TYPE, &object_type),
      OSSL_PARAM_utf8_string(OSSL_OBJECT_PARAM_DATA_TYPE, data_type, 0),
      OSSL_PARAM_octet_string(OSSL_OBJECT_PARAM_REFERENCE, &reference, sizeof reference),
      OSSL_PARAM_END,
  };
  return object_cb(params, object_cbarg);
}

int store_eof(void *vctx) { return static_cast<store_ctx *>(vctx)->done; }

int store_close(void *vctx) {
  delete static_cast<store_ctx *>(vctx);
  return 1;
}

}  // namespace

const OSSL_DISPATCH key_store_functions[] = {
    dispatch_entry(OSSL_FUNC_STORE_OPEN, store_open),
    dispatch_entry(OSSL_FUNC_STORE_SETTABLE_CTX_PARAMS, store_settable_ctx_params),
    dispatch_entry(OSSL_FUNC_STORE_SET_CTX_PARAMS, store_set_ctx_params),
    dispatch_entry(OSSL_FUNC_STORE_LOAD, store_load),
    dispatch_entry(OSSL_FUNC_STORE_EOF, store_eof),
    dispatch_entry(OSSL_FUNC_STORE_CLOSE, store_close),
    {0, nullptr},
};

}  // namespace vorlu_provider
