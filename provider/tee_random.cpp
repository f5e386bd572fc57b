#include "tee_random.h"

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "provider_core.h"
#include "vorlu_tee_client.h"

namespace vorlu_provider {

namespace {

// The library's bound on one random request.
constexpr size_t kMaxTeeRequest = 4096;
// What the generator claims: the TEE's bytes are full entropy.
constexpr unsigned int kStrength = 256;

struct tee_random {
  const provider_core *core;
  int state = EVP_RAND_STATE_UNINITIALISED;
  std::mutex *lock = nullptr;  // made by enable_locking, for a generator OpenSSL shares
};

// Fills out with the TEE's bytes, kMaxTeeRequest at a time; on failure out
// is wiped and the TEE's result raised.
int fill_from_tee(const provider_core *core, unsigned char *out, size_t outlen) {
  for (size_t done = 0; done < outlen;) {
    const uint32_t want = static_cast<uint32_t>(std::min(outlen - done, kMaxTeeRequest));
    VORLU_TEE_DATA data{nullptr, 0};
    const VT_Result r = vorlu_tee_algo_random(want, &data);
    const bool whole = r == 0 && data.dptr != nullptr && data.dsize == want;
    if (whole) memcpy(out + done, data.dptr, want);
    if (data.dptr != nullptr) {
      OPENSSL_cleanse(data.dptr, data.dsize);
      free(data.dptr);
    }
    if (!whole) {
      OPENSSL_cleanse(out, outlen);
      PROVIDER_ERROR(core, kReasonTeeRandomFailed, "vorlu_tee_algo_random(%u) gave TEE result 0x%08x", want,
                     static_cast<unsigned>(r));
      return 0;
    }
    done += want;
  }
  return 1;
}

void *random_newctx(void *provctx, void * /*parent*/, const OSSL_DISPATCH * /*parent_calls*/) {
  tee_random *ctx = new (std::nothrow) tee_random{static_cast<const provider_core *>(provctx)};
  if (ctx == nullptr)
    PROVIDER_ERROR(static_cast<const provider_core *>(provctx), kReasonNoMemory, "a generator context");
  return ctx;
}

void random_freectx(void *vctx) {
  tee_random *ctx = static_cast<tee_random *>(vctx);
  if (ctx == nullptr) return;
  delete ctx->lock;
  delete ctx;
}

int random_instantiate(void *vctx, unsigned int strength, int, const unsigned char *, size_t, const OSSL_PARAM[]) {
  tee_random *ctx = static_cast<tee_random *>(vctx);
  if (strength > kStrength) return 0;
  ctx->state = EVP_RAND_STATE_READY;
  return 1;
}

int random_uninstantiate(void *vctx) {
  static_cast<tee_random *>(vctx)->state = EVP_RAND_STATE_UNINITIALISED;
  return 1;
}

int random_generate(void *vctx, unsigned char *out, size_t outlen, unsigned int strength, int, const unsigned char *,
                    size_t) {
  tee_random *ctx = static_cast<tee_random *>(vctx);
  if (ctx->state != EVP_RAND_STATE_READY || strength > kStrength) return 0;
  return fill_from_tee(ctx->core, out, outlen);
}

int random_reseed(void *vctx, int, const unsigned char *, size_t, const unsigned char *, size_t) {
  return static_cast<tee_random *>(vctx)->state == EVP_RAND_STATE_READY;
}

size_t random_get_seed(void *vctx, unsigned char **buffer, int entropy, size_t min_len, size_t max_len, int,
                       const unsigned char *, size_t) {
  tee_random *ctx = static_cast<tee_random *>(vctx);
  const size_t len = std::max(min_len, (static_cast<size_t>(entropy < 0 ? 0 : entropy) + 7) / 8);
  if (ctx->state != EVP_RAND_STATE_READY || len == 0 || len > max_len) return 0;
  unsigned char *seed = static_cast<unsigned char *>(OPENSSL_secure_malloc(len));
  if (seed == nullptr) {
    PROVIDER_ERROR(ctx->core, kReasonNoMemory, "a seed of %zu bytes", len);
    return 0;
  }
  if (!fill_from_tee(ctx->core, seed, len)) {
    OPENSSL_secure_free(seed);
    return 0;
  }
  *buffer = seed;
  return len;
}

void random_clear_seed(void *, unsigned char *buffer, size_t len) { OPENSSL_secure_clear_free(buffer, len); }

int random_enable_locking(void *vctx) {
  tee_random *ctx = static_cast<tee_random *>(vctx);
  if (ctx->lock == nullptr) ctx->lock = new (std::nothrow) std::mutex;
  return ctx->lock != nullptr;
}

int random_lock(void *vctx) {
  tee_random *ctx = static_cast<tee_random *>(vctx);
  if (ctx->lock != nullptr) ctx->lock->lock();
  return 1;
}

void random_unlock(void *vctx) {
  tee_random *ctx = static_cast<tee_random *>(vctx);
  if (ctx->lock != nullptr) ctx->lock->unlock();
}

const OSSL_PARAM *random_gettable_ctx_params(void *, void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_int(OSSL_RAND_PARAM_STATE, nullptr),
      OSSL_PARAM_uint(OSSL_RAND_PARAM_STRENGTH, nullptr),
      OSSL_PARAM_size_t(OSSL_RAND_PARAM_MAX_REQUEST, nullptr),
      OSSL_PARAM_END,
  };
  return params;
}

int random_get_ctx_params(void *vctx, OSSL_PARAM params[]) {
  const tee_random *ctx = static_cast<const tee_random *>(vctx);
  OSSL_PARAM *p = OSSL_PARAM_locate(params, OSSL_RAND_PARAM_STATE);
  if (p != nullptr && !OSSL_PARAM_set_int(p, ctx->state)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_RAND_PARAM_STRENGTH);
  if (p != nullptr && !OSSL_PARAM_set_uint(p, kStrength)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_RAND_PARAM_MAX_REQUEST);
  if (p != nullptr && !OSSL_PARAM_set_size_t(p, kMaxTeeRequest)) return 0;
  return 1;
}

}  // namespace

const OSSL_DISPATCH tee_random_functions[] = {
    dispatch_entry(OSSL_FUNC_RAND_NEWCTX, random_newctx),
    dispatch_entry(OSSL_FUNC_RAND_FREECTX, random_freectx),
    dispatch_entry(OSSL_FUNC_RAND_INSTANTIATE, random_instantiate),
    dispatch_entry(OSSL_FUNC_RAND_UNINSTANTIATE, random_uninstantiate),
    dispatch_entry(OSSL_FUNC_RAND_GENERATE, random_generate),
    dispatch_entry(OSSL_FUNC_RAND_RESEED, random_reseed),
    dispatch_entry(OSSL_FUNC_RAND_GET_SEED, random_get_seed),
    dispatch_entry(OSSL_FUNC_RAND_CLEAR_SEED, random_clear_seed),
    dispatch_entry(OSSL_FUNC_RAND_ENABLE_LOCKING, random_enable_locking),
    dispatch_entry(OSSL_FUNC_RAND_LOCK, random_lock),
    dispatch_entry(OSSL_FUNC_RAND_UNLOCK, random_unlock),
    dispatch_entry(OSSL_FUNC_RAND_GETTABLE_CTX_PARAMS, random_gettable_ctx_params),
    dispatch_entry(OSSL_FUNC_RAND_GET_CTX_PARAMS, random_get_ctx_params),
    {0, nullptr},
};

}  // namespace vorlu_provider
