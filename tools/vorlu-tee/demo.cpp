// vorlu-tee demo: one call of every operation of the library, each on a line
// that says what it does and what came back. Stops at the first failure, and
// leaves behind no secure object of its own, whichever step failed.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "commands.h"
#include "encoding.h"
#include "errors.h"
#include "hex.h"
#include "io.h"
#include "library.h"
#include "streams.h"
#include "tool_error.h"

namespace {

// GB/T 32905 example 1: SM3("abc").
constexpr const char *sm3_abc = "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";

std::string shortened(std::span<const uint8_t> bytes) {
  std::string hex = to_hex(bytes);
  return hex.size() > 32 ? hex.substr(0, 32) + "..." : hex;
}

Bytes as_bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

void expect(bool condition, const std::string &what) {
  if (!condition) throw ToolError(what);
}

class Tour {
 public:
  // Prints the step, runs it, prints its result; a failure is printed and
  // rethrown so that the demo ends with a non-zero status.
  void step(const char *name, const char *doing, const std::function<std::string()> &run) {
    std::printf("%2d. %-13s %-52s ", ++count_, name, doing);
    std::fflush(stdout);
    try {
      std::printf("ok  %s\n", run().c_str());
      std::fflush(stdout);
    } catch (const ToolError &e) {
      std::printf("FAILED\n");
      std::fflush(stdout);
      throw ToolError(std::string("demo step '") + name + "': " + e.what());
    }
  }

 private:
  int count_ = 0;
};

// A record the demo made (a secure object, or a held key) and has not
// deleted yet; deleted when the demo ends, so that a failed step leaves
// nothing in the TEE's storage. Only what the demo made itself is deleted:
// an identifier that was taken before is never the demo's.
class MadeRecord {
 public:
  MadeRecord(const char *kind, const std::string &id, VT_Result (*remove)(const unsigned char *))
      : kind_(kind), id_(id), remove_(remove) {}
  MadeRecord(const MadeRecord &) = delete;
  MadeRecord &operator=(const MadeRecord &) = delete;
  ~MadeRecord() {
    if (!made_) return;
    const VT_Result r = remove_(name());
    if (r != 0)
      std::fprintf(tool_stderr(), "vorlu-tee: demo: the %s '%s' it made is left behind: %s\n", kind_, id_.c_str(),
                   describe_result(r, ResultSource::storage).c_str());
  }

  const unsigned char *name() const { return reinterpret_cast<const unsigned char *>(id_.c_str()); }
  const std::string &id() const { return id_; }
  void made() { made_ = true; }
  void deleted() { made_ = false; }

 private:
  const char *kind_;
  std::string id_;
  VT_Result (*remove_)(const unsigned char *);
  bool made_ = false;
};

void run_demo() {
  Tour tour;
  std::printf("vorlu-tee demo: every operation of libvorlu_tee once, on the TEE of this machine\n");
  const Bytes message = as_bytes("The quick brown fox jumps over the lazy dog");
  const std::string suffix = std::to_string(::getpid());
  MadeRecord object("object", "vorlu-tee-demo-object-" + suffix, vorlu_tee_sos_delete);
  MadeRecord key("held key", "vorlu-tee-demo-key-" + suffix, vorlu_tee_km_delete);
  const unsigned char *key_name = key.name();
  const std::string &key_id = key.id();
  Sm2PublicKey pub, held_pub;
  Sm2PrivateKey priv;
  Sm2Signature sig, held_sig;

  tour.step("random", "16 random bytes from crypto_engine", [] {
    LibraryBuffer buf;
    check_result(vorlu_tee_algo_random(16, &buf.data), "vorlu_tee_algo_random");
    expect(buf.data.dsize == 16, "16 bytes asked, " + std::to_string(buf.data.dsize) + " returned");
    return to_hex(buf.bytes());
  });
  tour.step("sm2 keygen", "a new SM2 key pair", [&] {
    check_result(vorlu_tee_algo_sm2_keygen(pub.data(), priv.data()), "vorlu_tee_algo_sm2_keygen");
    return "public key " + shortened(pub);
  });
  tour.step("sm2 sign", "sign a 43-byte message with it", [&] {
    check_result(vorlu_tee_algo_sm2_sign(input_data(message), pub.data(), priv.data(), sig.data()),
                 "vorlu_tee_algo_sm2_sign");
    return "signature " + shortened(sig);
  });
  tour.step("sm2 verify", "verify it, then verify a changed message", [&] {
    check_result(vorlu_tee_algo_sm2_verify(input_data(message), pub.data(), sig.data()), "vorlu_tee_algo_sm2_verify");
    Bytes changed = message;
    changed[0] ^= 1;
    VT_Result r = vorlu_tee_algo_sm2_verify(input_data(changed), pub.data(), sig.data());
    expect(r == 1, "a changed message gave " + describe_result(r, ResultSource::crypto) + ", not 1 (invalid)");
    return std::string("valid; changed message rejected");
  });
  Bytes ciphertext;
  tour.step("sm2 encrypt", "encrypt the message to the public key", [&] {
    LibraryBuffer ct;
    check_result(vorlu_tee_algo_sm2_encrypt(input_data(message), pub.data(), &ct.data), "vorlu_tee_algo_sm2_encrypt");
    ciphertext.assign(ct.bytes().begin(), ct.bytes().end());
    expect(ciphertext.size() == message.size() + 96, "ciphertext of " + std::to_string(ciphertext.size()) + " bytes");
    return std::to_string(ciphertext.size()) + " bytes (C1 || C3 || C2)";
  });
  tour.step("sm2 decrypt", "decrypt it with the private key", [&] {
    LibraryBuffer pt;
    check_result(vorlu_tee_algo_sm2_decrypt(input_data(ciphertext), pub.data(), priv.data(), &pt.data),
                 "vorlu_tee_algo_sm2_decrypt");
    expect(Bytes(pt.bytes().begin(), pt.bytes().end()) == message, "the plaintext differs from the message");
    return std::string("the message came back");
  });
  tour.step("sm3", "hash \"abc\" (GB/T 32905 example 1)", [] {
    Sm3Stream stream("SM3 stream");
    stream.update(as_bytes("abc"));
    std::string digest = to_hex(stream.finalize());
    expect(digest == sm3_abc, "digest " + digest + " is not the published one");
    return digest.substr(0, 32) + "... as published";
  });
  tour.step("sm4 cbc", "encrypt 100 bytes in CBC mode and decrypt them", [&] {
    const uint8_t key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                             0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    const uint8_t iv[16] = {0};
    Bytes plain(100);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
    Bytes cipher = Sm4Stream("SM4 encryption", SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, key, iv).update(plain, true);
    expect(cipher.size() == 112, "ciphertext of " + std::to_string(cipher.size()) + " bytes, not 112");
    Bytes back = Sm4Stream("SM4 decryption", SM4_MODE_CBC, SM4_CRYPTO_DECRYPT, key, iv).update(cipher, true);
    expect(back == plain, "the decryption differs from the plaintext");
    return "112 bytes, round trip exact";
  });
  tour.step("store", "keep 13 bytes as a secure object", [&] {
    check_result(vorlu_tee_sos_store(object.name(), input_data(as_bytes("first content"))), "vorlu_tee_sos_store",
                 ResultSource::storage);
    object.made();
    return "stored as '" + object.id() + "'";
  });
  auto fetch_is = [&](const std::string &expected) {
    LibraryBuffer content;
    check_result(vorlu_tee_sos_fetch(object.name(), &content.data), "vorlu_tee_sos_fetch", ResultSource::storage);
    std::string got(content.bytes().begin(), content.bytes().end());
    expect(got == expected, "fetched \"" + got + "\", expected \"" + expected + "\"");
    return "\"" + got + "\"";
  };
  tour.step("fetch", "read it back", [&] { return fetch_is("first content"); });
  tour.step("update", "replace its content, read it back", [&] {
    check_result(vorlu_tee_sos_update(object.name(), input_data(as_bytes("second content"))), "vorlu_tee_sos_update",
                 ResultSource::storage);
    return fetch_is("second content");
  });
  // No request here is meant to fail: the library reports a failed request
  // with a line of its own on standard error, which would break the table.
  tour.step("delete", "delete it", [&] {
    check_result(vorlu_tee_sos_delete(object.name()), "vorlu_tee_sos_delete", ResultSource::storage);
    object.deleted();
    return std::string("deleted");
  });
  tour.step("km keygen", "a key pair held by the TEE under a name", [&] {
    check_result(vorlu_tee_km_sm2_keygen(key_name, held_pub.data()), "vorlu_tee_km_sm2_keygen", ResultSource::storage);
    key.made();
    return "'" + key_id + "', public key " + shortened(held_pub);
  });
  tour.step("km sign", "sign the message with the held key", [&] {
    check_result(vorlu_tee_km_sm2_sign(key_name, input_data(message), held_sig.data()), "vorlu_tee_km_sm2_sign",
                 ResultSource::storage);
    return "signature " + shortened(held_sig);
  });
  tour.step("km verify", "verify it with the held key and with its public key", [&] {
    check_result(vorlu_tee_km_sm2_verify(key_name, input_data(message), held_sig.data()), "vorlu_tee_km_sm2_verify",
                 ResultSource::storage);
    check_result(vorlu_tee_algo_sm2_verify(input_data(message), held_pub.data(), held_sig.data()),
                 "vorlu_tee_algo_sm2_verify");
    return std::string("valid, both ways");
  });
  tour.step("km delete", "delete the held key", [&] {
    check_result(vorlu_tee_km_delete(key.name()), "vorlu_tee_km_delete", ResultSource::storage);
    key.deleted();
    return std::string("deleted");
  });
  std::printf("demo complete: every operation succeeded\n");
}

}  // namespace

void add_demo_command(CLI::App &app) {
  CLI::App *cmd = app.add_subcommand("demo", "A guided tour: every operation once, with its result");
  cmd->callback(run_demo);
}
