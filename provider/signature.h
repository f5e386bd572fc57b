// signature.h - SM2 signatures with held keys: SM3 with the signer's
// distinguishing identifier here, the signature in the TEE.
//
// The digest-sign operation forms e = SM3(Z || M) in the process, with
// OpenSSL's SM3 and Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA)
// for the held key's public half and the identifier the caller set with the
// "distid" parameter (`-sigopt distid:...`, EVP_PKEY_CTX_set1_id), empty
// when none is set, as OpenSSL's own SM2 has it; the storage TA signs e
// (vorlu_tee_km_sm2_sign_digest), so the private key never leaves it. The
// plain sign operation takes e itself (32 bytes). Signatures are DER
// ECDSA-Sig-Value, and the operation gives the AlgorithmIdentifier of
// SM2-with-SM3 (1.2.156.10197.1.501) that certificates, requests and CMS
// carry. SM3 is the only digest. Verification is left to OpenSSL's default
// provider, which takes the public half (key_management.h).
#ifndef VORLU_PROVIDER_SIGNATURE_H
#define VORLU_PROVIDER_SIGNATURE_H

#include <openssl/core.h>

namespace vorlu_provider {

extern const OSSL_DISPATCH signature_functions[];

}  // namespace vorlu_provider

#endif
