// key_store.h - the provider's store loader for URIs `vorlu-tee:key/NAME`
// and `vorlu-tee:new-key/NAME` (held_key.h).
//
// OSSL_STORE_open (and so every OpenSSL command's -key, -inkey or -signkey)
// hands a URI of the scheme "vorlu-tee" to this loader. Opening checks the
// URI's form; loading reads the held key's public half from the TEE (for
// new-key, after the TEE generated the key) and passes OpenSSL one SM2 key
// object, by reference, which the provider's key management
// (key_management.h) takes. A key the TEE does not hold, or
// a TEE that does not answer, fails the load with the library's result on
// the error queue. Each URI names exactly one key: after it, end of file.
#ifndef VORLU_PROVIDER_KEY_STORE_H
#define VORLU_PROVIDER_KEY_STORE_H

#include <openssl/core.h>

namespace vorlu_provider {

// The OSSL_OP_STORE dispatch table; its provider context is a provider_core.
extern const OSSL_DISPATCH key_store_functions[];

}  // namespace vorlu_provider

#endif
