// Reference computations from OpenSSL, independent of the code under test.
#ifndef STORAGE_TEST_ORACLE_H
#define STORAGE_TEST_ORACLE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Digest = std::array<uint8_t, 32>;

// SM3 of the text (no terminating zero) by EVP_sm3.
Digest sm3_of_text(const std::string &text);

// The fingerprint the library computes for this process: SM3 of the target
// of /proc/self/exe.
Digest own_fingerprint();

// OpenSSL's SM2 verdict (EVP_DigestVerify, SM3, empty identifier) on the
// 64-byte r || s over msg under the 64-byte public key x || y.
bool openssl_sm2_verify(const uint8_t *pub, const Bytes &msg, const uint8_t *sig);

// The same under the distinguishing identifier id (OpenSSL forms Z itself).
bool openssl_sm2_verify_with_id(const uint8_t *pub, const Bytes &msg, const uint8_t *sig, const Bytes &id);

#endif
