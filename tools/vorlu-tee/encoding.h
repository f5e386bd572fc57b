// SM2 keys, signatures and ciphertexts in the forms OpenSSL reads and writes.
// The library speaks raw big-endian bytes: a private key of 32 bytes, a
// public key of 64 (x then y, no 0x04 marker), a signature of 64 (r then s),
// a ciphertext C1 (64) || C3 (32) || C2. Everything here is format
// conversion through OpenSSL's encoders; no SM2 operation is done with a key
// except deriving a public key from a private one. Failures throw ToolError.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytes.h"

using Sm2PrivateKey = std::array<uint8_t, 32>;
using Sm2PublicKey = std::array<uint8_t, 64>;
using Sm2Signature = std::array<uint8_t, 64>;

// How a key or signature is written.
enum class Encoding { hex, pem, der };
// How a ciphertext is written: raw C1 || C3 || C2, its hex, or OpenSSL's DER.
enum class CipherEncoding { raw, hex, der };

// Text or bytes of a public key: hex of the 64 bytes, PEM or DER of an
// X.509 SubjectPublicKeyInfo (id-ecPublicKey on the SM2 curve).
Bytes encode_public_key(const Sm2PublicKey &pub, Encoding encoding);
// A private key as hex of the 32 bytes, or as PKCS#8 PEM / DER carrying the
// public key as well, as `openssl genpkey -algorithm SM2` writes it.
Bytes encode_private_key(const Sm2PrivateKey &priv, const Sm2PublicKey &pub, Encoding encoding);

// What a key file held. Read from PEM (PRIVATE KEY, EC PRIVATE KEY or PUBLIC
// KEY), DER (PKCS#8, SEC 1 or SubjectPublicKeyInfo) or hex of 32 bytes
// (private key), 64 (public key), 65 (04 || x || y) or 96 (private key then
// public key, as `sm2 keygen --format hex` writes); the form is recognised
// from the content. A private key without its public key gets the public key
// derived from it. Keys on another curve are refused.
struct Sm2Key {
  std::optional<Sm2PrivateKey> priv;
  Sm2PublicKey pub;
};
Sm2Key decode_key(std::span<const uint8_t> file, std::string_view what);

// A signature as hex of r || s, or as the DER ECDSA-Sig-Value
// SEQUENCE { r INTEGER, s INTEGER } that `openssl pkeyutl -sign` writes.
Bytes encode_signature(const Sm2Signature &sig, Encoding encoding);
// Reads either form, recognised from the content.
Sm2Signature decode_signature(std::span<const uint8_t> file, std::string_view what);

// A ciphertext C1 || C3 || C2 (at least 97 bytes) in the chosen form; DER is
// SEQUENCE { x INTEGER, y INTEGER, C3 OCTET STRING, C2 OCTET STRING }, the
// form of `openssl pkeyutl -encrypt` with an SM2 key.
Bytes encode_ciphertext(std::span<const uint8_t> raw, CipherEncoding encoding);
// The inverse; a DER input must be exactly one well-formed SEQUENCE.
Bytes decode_ciphertext(std::span<const uint8_t> input, CipherEncoding encoding, std::string_view what);
// A ciphertext in any of the three forms, recognised from its content: DER
// when it is one SEQUENCE that fills it (a raw one reads so only if its first
// bytes happen to be 0x30 and its own length in DER: 2^-24 or less), hex when
// it is nothing but hex digits and blanks, raw otherwise.
Bytes recognise_ciphertext(std::span<const uint8_t> input, std::string_view what);
