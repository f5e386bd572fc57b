// provider_core.h - what the vorlu_tee provider keeps of the OpenSSL core
// that loaded it, and how its operations report errors there.
//
// OpenSSL hands a provider a handle and a table of core functions at
// OSSL_provider_init. The provider's context (provider_core) keeps the
// handle and the error functions of that table; operations raise errors
// with PROVIDER_ERROR, which puts them on the calling thread's OpenSSL error
// queue with the provider's name and one of the reasons below, whose texts
// OpenSSL prints (provider_reason_strings()).
#ifndef VORLU_PROVIDER_CORE_H
#define VORLU_PROVIDER_CORE_H

#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/types.h>

namespace vorlu_provider {

// The reasons the provider's errors carry.
enum reason : uint32_t {
  kReasonTeeRandomFailed = 1,  // the TEE gave no random bytes
  kReasonNoMemory = 2,         // an allocation failed
  kReasonBadUri = 3,           // a URI not of the form vorlu-tee:key/NAME
  kReasonNoHeldKey = 4,        // the TEE holds no such key for the caller
  kReasonPrivateHalf = 5,      // the private half of a held key was asked for
  kReasonTeeSignFailed = 6,    // the TEE did not sign
  kReasonBadParameter = 7,     // a parameter the operation cannot take
};

struct provider_core {
  const OSSL_CORE_HANDLE *handle = nullptr;
  OSSL_LIB_CTX *libctx = nullptr;  // a child of the caller's, for SM3
  OSSL_FUNC_core_new_error_fn *new_error = nullptr;
  OSSL_FUNC_core_set_error_debug_fn *set_error_debug = nullptr;
  OSSL_FUNC_core_vset_error_fn *vset_error = nullptr;
};

// Takes the handle and the error functions from the core's table; a
// function the table lacks leaves raise_error() silent for it.
void read_core_table(provider_core *core, const OSSL_CORE_HANDLE *handle, const OSSL_DISPATCH *in);

// Puts an error with the reason and a printf-style detail on the queue,
// naming the place it was raised (through PROVIDER_ERROR).
void raise_error(const provider_core *core, const char *file, int line, const char *func, uint32_t reason,
                 const char *fmt, ...) __attribute__((format(printf, 6, 7)));
#define PROVIDER_ERROR(core, reason, ...) \
  ::vorlu_provider::raise_error((core), __FILE__, __LINE__, __func__, (reason), __VA_ARGS__)

// The reason texts, for OSSL_FUNC_PROVIDER_GET_REASON_STRINGS.
const OSSL_ITEM *provider_reason_strings();

// A row of a dispatch table, which holds every function as void (*)(void).
template <typename F>
OSSL_DISPATCH dispatch_entry(int id, F *f) {
  return {id, reinterpret_cast<void (*)(void)>(f)};
}

}  // namespace vorlu_provider

#endif
