/*
 * openssl_sm2.h - OpenSSL 3 as the independent SM2 oracle of the handler
 * tests. Formats are the TA's wire formats: private key 32 bytes, public key
 * x || y (64), signature r || s (64), ciphertext C1 || C3 || C2 without the
 * marker byte. Signatures use the distinguishing identifier id, empty
 * unless given.
 */
#ifndef CRYPTO_ENGINE_TESTS_OPENSSL_SM2_H
#define CRYPTO_ENGINE_TESTS_OPENSSL_SM2_H

#include "ta_harness.h"

/* d·G on the SM2 curve, for a 32-byte big-endian d. */
bytes openssl_sm2_public_key(const bytes &priv);
bool openssl_sm2_verify(const bytes &pub, const bytes &msg, const bytes &sig, const bytes &id = {});
bytes openssl_sm2_sign(const bytes &priv, const bytes &msg, const bytes &id = {});
/* e = SM3(Z || msg), Z = SM3(ENTL || id || a || b || Gx || Gy || pub) with
 * the curve's constants as OpenSSL's SM2 group gives them. */
bytes openssl_sm2_digest(const bytes &pub, const bytes &id, const bytes &msg);
/* OpenSSL's verdict on sig over the digest e itself, and its signature of e. */
bool openssl_sm2_verify_digest(const bytes &pub, const bytes &e, const bytes &sig);
bytes openssl_sm2_sign_digest(const bytes &priv, const bytes &e);
bytes openssl_sm2_encrypt(const bytes &pub, const bytes &msg);
/* Empty when OpenSSL refuses the ciphertext. */
bytes openssl_sm2_decrypt(const bytes &priv, const bytes &ciphertext);

#endif /* CRYPTO_ENGINE_TESTS_OPENSSL_SM2_H */
