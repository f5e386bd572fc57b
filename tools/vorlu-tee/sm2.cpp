// vorlu-tee sm2 keygen | sign | verify | encrypt | decrypt: SM2 with keys the
// user holds, done by crypto_engine; keys, signatures and ciphertexts in the
// forms OpenSSL reads (encoding.h).
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "commands.h"
#include "encoding.h"
#include "errors.h"
#include "io.h"
#include "library.h"
#include "options.h"
#include "signer_identifier.h"
#include "tool_error.h"

namespace {

// Signatures are made and checked over e = SM3(Z || M), which the library
// forms through crypto_engine's SM3 stream: messages of any length that the
// library's 32-bit lengths describe.
constexpr const char *message_rule = "messages are 0 bytes to 4 GiB - 1";

struct Sm2Options {
  std::string in = "-";
  std::string out = "-";
  std::string pubout;
  std::string key_file;
  std::string sig_file;
  Encoding encoding = Encoding::hex;
  CipherEncoding cipher_encoding = CipherEncoding::raw;
  bool cipher_encoding_given = false;  // decrypt: else recognised from the content
  SignerIdentifier id;
};

// The message to sign or verify. One too long for a 32-bit length is refused
// here: input_data would cut it, and the signature would cover a part.
Bytes read_message(const Sm2Options &opt, std::string_view command) {
  Bytes message = read_all(opt.in);
  if (message.size() > UINT32_MAX) throw ToolError(std::string(command) + ": " + message_rule);
  return message;
}

Sm2Key load_key(const std::string &path, bool need_private) {
  std::string what = "key file '" + path + "'";
  Sm2Key key = decode_key(read_all(path), what);
  if (need_private && !key.priv) throw ToolError(what + ": holds no private key");
  return key;
}

void run_keygen(const Sm2Options &opt) {
  if (opt.encoding == Encoding::der && opt.pubout.empty())
    throw ToolError("sm2 keygen: --format der needs --pubout FILE for the public key");
  if (!opt.pubout.empty() && same_output(opt.out, opt.pubout))
    throw ToolError(
        "sm2 keygen: -o and --pubout name the same file; the public key would replace the private "
        "key (leave out --pubout to write both into one file)");
  Sm2PublicKey pub;
  Sm2PrivateKey priv;
  check_result(vorlu_tee_algo_sm2_keygen(pub.data(), priv.data()), "sm2 keygen");
  Bytes priv_bytes = encode_private_key(priv, pub, opt.encoding);
  Bytes pub_bytes = encode_public_key(pub, opt.encoding);
  if (opt.pubout.empty()) {
    // hex: the private key line then the public key line, which
    // `--key` reads back as a pair; pem: both blocks, one after the other.
    priv_bytes.insert(priv_bytes.end(), pub_bytes.begin(), pub_bytes.end());
    write_all(opt.out, priv_bytes, true);
  } else {
    write_all(opt.out, priv_bytes, true);
    write_all(opt.pubout, pub_bytes);
  }
}

void run_sign(const Sm2Options &opt) {
  Bytes id = signer_identifier_bytes(opt.id, "sm2 sign");
  Sm2Key key = load_key(opt.key_file, true);
  Bytes message = read_message(opt, "sm2 sign");
  Sm2Signature sig;
  VT_Result r = vorlu_tee_algo_sm2_sign_message(input_data(message), input_data(id), key.pub.data(), key.priv->data(),
                                                sig.data());
  if (r == VT_ERR_KEY_MISMATCH)
    throw ToolError("sm2 sign: the key file's public key is not its private key's; the signature would not verify");
  check_result(r, "sm2 sign", ResultSource::crypto, message_rule);
  write_all(opt.out, encode_signature(sig, opt.encoding));
}

void run_verify(const Sm2Options &opt) {
  Bytes id = signer_identifier_bytes(opt.id, "sm2 verify");
  Sm2Key key = load_key(opt.key_file, false);
  Sm2Signature sig = decode_signature(read_all(opt.sig_file), "signature file '" + opt.sig_file + "'");
  Bytes message = read_message(opt, "sm2 verify");
  VT_Result r = vorlu_tee_algo_sm2_verify_message(input_data(message), input_data(id), key.pub.data(), sig.data());
  if (r == 1) throw ToolError("sm2 verify: signature does not verify", exit_bad_signature);
  check_result(r, "sm2 verify", ResultSource::crypto, message_rule);
  write_all("-", std::string("signature valid\n"));
}

void run_encrypt(const Sm2Options &opt) {
  Sm2Key key = load_key(opt.key_file, false);
  Bytes plaintext = read_all(opt.in);
  LibraryBuffer ct;
  check_result(vorlu_tee_algo_sm2_encrypt(input_data(plaintext), key.pub.data(), &ct.data), "sm2 encrypt",
               ResultSource::crypto, "plaintexts are 1 to 4000 bytes");
  if (ct.data.dsize != plaintext.size() + 96) throw ToolError("sm2 encrypt: the library returned no ciphertext");
  write_all(opt.out, encode_ciphertext(ct.bytes(), opt.cipher_encoding));
}

void run_decrypt(const Sm2Options &opt) {
  Sm2Key key = load_key(opt.key_file, true);
  const Bytes input = read_all(opt.in);
  Bytes ciphertext = opt.cipher_encoding_given ? decode_ciphertext(input, opt.cipher_encoding, "ciphertext")
                                               : recognise_ciphertext(input, "ciphertext");
  LibraryBuffer pt;
  VT_Result r = vorlu_tee_algo_sm2_decrypt(input_data(ciphertext), key.pub.data(), key.priv->data(), &pt.data);
  // crypto_engine answers a check value that does not match (C3), or a C1
  // that is no point of the curve, with its generic failure.
  constexpr VT_Result generic_failure = 0xFFFF0000u;
  if (r == generic_failure)
    throw ToolError("sm2 decrypt: " + describe_result(r, ResultSource::crypto) +
                    "; the ciphertext does not decrypt with this key (a wrong key, or a damaged ciphertext)");
  check_result(r, "sm2 decrypt", ResultSource::crypto, "ciphertexts are 97 to 4096 bytes");
  if (ciphertext.size() < 96 || pt.data.dsize != ciphertext.size() - 96)
    throw ToolError("sm2 decrypt: the library returned no plaintext");
  write_all(opt.out, pt.bytes());
}

void run_pubkey(const Sm2Options &opt) {
  Sm2Key key = load_key(opt.key_file, false);
  write_all(opt.out, encode_public_key(key.pub, opt.encoding));
}

CLI::App *subcommand(CLI::App &sm2, const std::shared_ptr<Sm2Options> &opt, const char *name, const char *description,
                     void (*run)(const Sm2Options &)) {
  CLI::App *cmd = sm2.add_subcommand(name, description);
  cmd->callback([opt, run] { run(*opt); });
  return cmd;
}

}  // namespace

void add_sm2_commands(CLI::App &app) {
  auto opt = std::make_shared<Sm2Options>();
  CLI::App *sm2 = app.add_subcommand("sm2", "SM2 signatures and public-key encryption with keys you hold");
  sm2->require_subcommand(1);
  const std::string key_help = "Key file: PEM, DER or hex, recognised from its content";

  CLI::App *keygen = subcommand(*sm2, opt, "keygen", "Generate a key pair in the TEE", run_keygen);
  keygen->add_option("-o,--out", opt->out, "File for the private key (PKCS#8 in pem/der); '-': standard output")
      ->type_name("FILE")
      ->default_str("-");
  keygen
      ->add_option("--pubout", opt->pubout,
                   "File for the public key (SubjectPublicKeyInfo in pem/der); without it the public key "
                   "follows the private key in the output (hex, pem)")
      ->type_name("FILE");
  add_encoding_option(*keygen, opt->encoding, true, "keys");

  CLI::App *pubkey = subcommand(
      *sm2, opt, "pubkey", "Print the public key of a key file (derived from a private key if need be)", run_pubkey);
  pubkey->add_option("-k,--key", opt->key_file, key_help)->type_name("FILE")->required();
  add_output_option(*pubkey, opt->out, "public key");
  add_encoding_option(*pubkey, opt->encoding, true, "public key (pem/der: SubjectPublicKeyInfo)");

  CLI::App *sign =
      subcommand(*sm2, opt, "sign", "Sign a message of any length (SM3 with a distinguishing identifier)", run_sign);
  sign->add_option("-k,--key", opt->key_file, key_help + " (private key)")->type_name("FILE")->required();
  add_input_option(*sign, opt->in, "message");
  add_signer_identifier_options(*sign, opt->id);
  add_output_option(*sign, opt->out, "signature");
  add_encoding_option(*sign, opt->encoding, false, "signature: hex r||s, or DER as OpenSSL writes it");

  CLI::App *verify =
      subcommand(*sm2, opt, "verify", "Verify a signature; exit status 0 valid, 1 invalid, 2 failure", run_verify);
  verify->add_option("-k,--pubkey,--key", opt->key_file, key_help + " (public or private key)")
      ->type_name("FILE")
      ->required();
  verify->add_option("-s,--sig", opt->sig_file, "Signature file: hex or DER, recognised from its content")
      ->type_name("FILE")
      ->required();
  add_input_option(*verify, opt->in, "message");
  add_signer_identifier_options(*verify, opt->id);

  CLI::App *encrypt = subcommand(*sm2, opt, "encrypt", "Encrypt up to 4000 bytes to a public key", run_encrypt);
  encrypt->add_option("-k,--pubkey,--key", opt->key_file, key_help + " (public or private key)")
      ->type_name("FILE")
      ->required();
  add_input_option(*encrypt, opt->in, "plaintext");
  add_output_option(*encrypt, opt->out, "ciphertext");
  add_cipher_encoding_option(*encrypt, "--format", opt->cipher_encoding, "ciphertext")->default_str("raw");

  CLI::App *decrypt = subcommand(*sm2, opt, "decrypt", "Decrypt with a private key", run_decrypt);
  decrypt->add_option("-k,--key", opt->key_file, key_help + " (private key)")->type_name("FILE")->required();
  add_input_option(*decrypt, opt->in, "ciphertext");
  add_output_option(*decrypt, opt->out, "plaintext");
  // --inform: the name of this option before every command's form was --format.
  add_cipher_encoding_option(*decrypt, "--format,--inform", opt->cipher_encoding,
                             "ciphertext (recognised from its content when not given)")
      ->each([opt](const std::string &) { opt->cipher_encoding_given = true; });
}
