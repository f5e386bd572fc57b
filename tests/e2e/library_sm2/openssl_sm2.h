// SM2 signatures with OpenSSL, over raw keys and r || s signatures as the
// library carries them. e = SM3(Z || M) is formed here from the curve that
// OpenSSL knows, with Z for the empty user identity (ENTL = 0) unless an
// identifier is given, and signed or verified as a digest; the _with_id
// forms leave Z to OpenSSL's own DigestSign and DigestVerify.
#ifndef VORLU_TEE_TESTS_OPENSSL_SM2_H
#define VORLU_TEE_TESTS_OPENSSL_SM2_H

#include <cstdint>
#include <vector>

// e for message msg and public key pub (64 bytes, x then y).
std::vector<uint8_t> sm2_e_empty_id(const uint8_t *pub, const std::vector<uint8_t> &msg);

// e as above with Z for the identifier id (ENTL = 8 * its length).
std::vector<uint8_t> sm2_e_with_id(const uint8_t *pub, const std::vector<uint8_t> &msg, const std::vector<uint8_t> &id);

// OpenSSL's own DigestVerify and DigestSign with SM3 and the identifier id
// (EVP_PKEY_CTX_set1_id): Z is formed by OpenSSL, not here. OpenSSL takes
// identifiers of up to 8190 bytes.
bool openssl_sm2_verify_with_id(const uint8_t *pub, const std::vector<uint8_t> &msg, const uint8_t *sig,
                                const std::vector<uint8_t> &id);
std::vector<uint8_t> openssl_sm2_sign_with_id(const uint8_t *pri, const uint8_t *pub, const std::vector<uint8_t> &msg,
                                              const std::vector<uint8_t> &id);

// True when sig (r || s) verifies under pub over msg; std::runtime_error when
// OpenSSL refuses to load pub (off the curve, a coordinate of p or more).
bool openssl_sm2_verify(const uint8_t *pub, const std::vector<uint8_t> &msg, const uint8_t *sig);

// r || s by OpenSSL with the key pair (pri 32 bytes, pub 64 bytes).
std::vector<uint8_t> openssl_sm2_sign(const uint8_t *pri, const uint8_t *pub, const std::vector<uint8_t> &msg);

// A key pair from OpenSSL: private key (32) then public key (64).
std::vector<uint8_t> openssl_sm2_keypair();

#endif
