// private_key_refusal.h - encoders that refuse to write a held key's
// private half.
//
// OpenSSL writes a private key (`openssl pkey -out`, PEM_write_bio_PrivateKey,
// i2d_PrivateKey) through an encoder for the key's type and the output asked
// for. For held keys the provider offers those encoders itself (PEM and DER,
// PrivateKeyInfo, EncryptedPrivateKeyInfo and the type-specific form) so
// that the attempt fails with "the private half of a held key never leaves
// the TEE" rather than with whatever another provider's encoder makes of a
// key that has no private half to give. Public-key outputs are left to
// OpenSSL's own encoders, which take the exported public half.
#ifndef VORLU_PROVIDER_PRIVATE_KEY_REFUSAL_H
#define VORLU_PROVIDER_PRIVATE_KEY_REFUSAL_H

#include <openssl/core.h>

namespace vorlu_provider {

extern const OSSL_DISPATCH private_key_refusal_functions[];

}  // namespace vorlu_provider

#endif
