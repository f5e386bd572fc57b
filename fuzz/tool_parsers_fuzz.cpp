// The command-line tool's readers of keys, signatures and ciphertexts (hex,
// PEM, DER) under libFuzzer.
//
// The first byte picks the reader; the rest is the file. A reader may refuse
// its input only with ToolError. Whatever it accepts must survive a round
// trip: written again in every form the tool writes, and read back, it
// gives the same key, signature or ciphertext; a private key read with a
// public key carries the public key that belongs to it. Any exception in the
// round trip is a finding (it ends the process).
#include <stdint.h>
#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <span>

#include "encoding.h"
#include "hex.h"
#include "tool_error.h"

namespace {

constexpr const char *what = "fuzz input";
constexpr Encoding key_encodings[] = {Encoding::hex, Encoding::pem, Encoding::der};

[[noreturn]] void fail(const char *why) {
  std::fprintf(stderr, "tool parsers fuzz: %s\n", why);
  abort();
}

// What read() returns, or nothing when it refuses the input.
template <typename F>
auto accepted(F read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const ToolError &) {
    return std::nullopt;
  }
}

void key_round_trip(std::span<const uint8_t> file) {
  const std::optional<Sm2Key> read = accepted([&] { return decode_key(file, what); });
  if (!read) return;
  const Sm2Key &key = *read;
  for (Encoding e : key_encodings) {
    const Sm2Key pub_again = decode_key(encode_public_key(key.pub, e), what);
    if (pub_again.priv || pub_again.pub != key.pub) fail("a public key does not read back as written");
    if (!key.priv) continue;
    // Hex carries the private key alone; reading it derives the public key,
    // which must be the one the file gave.
    const Sm2Key pair_again = decode_key(encode_private_key(*key.priv, key.pub, e), what);
    if (!pair_again.priv || *pair_again.priv != *key.priv || pair_again.pub != key.pub)
      fail("a private key does not read back as written, or its public key is not its own");
  }
}

void signature_round_trip(std::span<const uint8_t> file) {
  const std::optional<Sm2Signature> read = accepted([&] { return decode_signature(file, what); });
  if (!read) return;
  const Sm2Signature &sig = *read;
  for (Encoding e : {Encoding::hex, Encoding::der}) {
    if (decode_signature(encode_signature(sig, e), what) != sig) fail("a signature does not read back as written");
  }
}

void ciphertext_round_trip(std::span<const uint8_t> input, CipherEncoding from) {
  const std::optional<Bytes> read = accepted([&] { return decode_ciphertext(input, from, what); });
  if (!read || read->size() < 97) return; /* too short to be a ciphertext: the tool refuses it later */
  for (CipherEncoding e : {CipherEncoding::raw, CipherEncoding::hex, CipherEncoding::der}) {
    const Bytes written = encode_ciphertext(*read, e);
    if (decode_ciphertext(written, e, what) != *read) fail("a ciphertext does not read back as written");
    // A raw ciphertext may read as DER by chance (2^-24), never hex or DER as raw.
    if (e != CipherEncoding::raw && recognise_ciphertext(written, what) != *read)
      fail("a ciphertext written as hex or DER is not recognised as such");
  }
}

void hex_round_trip(std::span<const uint8_t> input) {
  const std::optional<Bytes> raw = accepted(
      [&] { return from_hex(std::string_view(reinterpret_cast<const char *>(input.data()), input.size()), what); });
  if (raw && from_hex(to_hex(*raw), what) != *raw) fail("hex does not read back as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> input(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: key_round_trip(input); break;
    case 1: signature_round_trip(input); break;
    case 2: ciphertext_round_trip(input, CipherEncoding::der); break;
    case 3: ciphertext_round_trip(input, CipherEncoding::hex); break;
    default: hex_round_trip(input); break;
  }
  return 0;
}
