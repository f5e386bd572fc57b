// key_management.h - key management for SM2 keys the storage TA holds.
//
// A key object is a held_key: its name and public half. It comes from the
// store (load, by the reference key_store.cpp passes) or empty from new,
// for OpenSSL to compare public keys with. What it gives:
//   - parameters: 256 bits, 128 bits of security, signatures of at most 72
//     bytes (DER), SM3 as the default and mandatory digest, the group name
//     and the encoded public key;
//   - the public half exported (group name and public key), so that
//     OpenSSL's encoders and other providers can use it: a certificate's or
//     a request's SubjectPublicKeyInfo, `openssl pkey -pubout`;
//   - matching by public key;
//   - never the private half: an export that asks for it alone fails with
//     "the private half of a held key never leaves the TEE", and an export
//     of everything carries the public half only.
// Signing goes to the provider's SM2 signature (signature.h).
#ifndef VORLU_PROVIDER_KEY_MANAGEMENT_H
#define VORLU_PROVIDER_KEY_MANAGEMENT_H

#include <openssl/core.h>

namespace vorlu_provider {

extern const OSSL_DISPATCH key_management_functions[];

}  // namespace vorlu_provider

#endif
