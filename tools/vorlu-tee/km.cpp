// vorlu-tee km keygen | sign | verify | pubkey | delete ID: SM2 keys created
// and held by the storage TA under an identifier; the private key never
// leaves the TEE.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "commands.h"
#include "encoding.h"
#include "errors.h"
#include "identifiers.h"
#include "io.h"
#include "library.h"
#include "options.h"
#include "signer_identifier.h"
#include "tool_error.h"

namespace {

// The storage TA takes messages of up to 1 MiB for its held keys.
constexpr const char *held_key_message_rule = "messages for held keys are 1 byte to 1 MiB";

struct KmOptions {
  std::string id;
  std::string in = "-";
  std::string out = "-";
  std::string sig_file;
  Encoding encoding = Encoding::hex;
  SignerIdentifier signer;
};

// Whether an identifier option was given: without one, signing and
// verification use the storage TA's commands for the empty identifier,
// which every storage TA has; with one, those for a chosen identifier.
bool identifier_given(const SignerIdentifier &id) { return id.gmt_default || !id.hex.empty() || !id.text.empty(); }

// A signature or verification of message under the options' identifier.
VT_Result held_key_request(const KmOptions &opt, bool verification, const Bytes &message, Sm2Signature &sig,
                           std::string_view command) {
  const unsigned char *name = library_identifier(opt.id, command);
  if (!identifier_given(opt.signer))
    return verification ? vorlu_tee_km_sm2_verify(name, input_data(message), sig.data())
                        : vorlu_tee_km_sm2_sign(name, input_data(message), sig.data());
  const Bytes id = signer_identifier_bytes(opt.signer, command);
  return verification ? vorlu_tee_km_sm2_verify_with_id(name, input_data(message), input_data(id), sig.data())
                      : vorlu_tee_km_sm2_sign_with_id(name, input_data(message), input_data(id), sig.data());
}

// Writes the public key that call (keygen, or the public half of an
// existing key) gives for the named key.
void write_public_key(const KmOptions &opt, VT_Result (*call)(const unsigned char *, uint8_t *),
                      std::string_view command) {
  Sm2PublicKey pub;
  check_result(call(library_identifier(opt.id, command), pub.data()), named(command, opt.id), ResultSource::storage);
  write_all(opt.out, encode_public_key(pub, opt.encoding));
}

void run_keygen(const KmOptions &opt) { write_public_key(opt, vorlu_tee_km_sm2_keygen, "km keygen"); }

void run_sign(const KmOptions &opt) {
  Bytes message = read_all(opt.in);
  if (message.empty() && !identifier_given(opt.signer))
    throw ToolError(named("km sign", opt.id) + ": the message is empty (an identifier option allows one)");
  Sm2Signature sig;
  check_result(held_key_request(opt, false, message, sig, "km sign"), named("km sign", opt.id), ResultSource::storage,
               held_key_message_rule);
  write_all(opt.out, encode_signature(sig, opt.encoding));
}

// The storage TA answers a verification with a verdict word: 0 valid, and
// for an invalid signature 1 (as crypto_engine) or
// TEE_ERROR_SIGNATURE_INVALID; any other word is a failure to verify.
void run_verify(const KmOptions &opt) {
  Sm2Signature sig = decode_signature(read_all(opt.sig_file), "signature file '" + opt.sig_file + "'");
  Bytes message = read_all(opt.in);
  if (message.empty() && !identifier_given(opt.signer))
    throw ToolError(named("km verify", opt.id) + ": the message is empty (an identifier option allows one)");
  VT_Result r = held_key_request(opt, true, message, sig, "km verify");
  if (r == 1 || r == 0xFFFF3072u)
    throw ToolError(named("km verify", opt.id) + ": signature does not verify", exit_bad_signature);
  check_result(r, named("km verify", opt.id), ResultSource::storage, held_key_message_rule);
  write_all("-", std::string("signature valid\n"));
}

void run_pubkey(const KmOptions &opt) { write_public_key(opt, vorlu_tee_km_sm2_pubkey, "km pubkey"); }

void run_delete(const KmOptions &opt) {
  check_result(vorlu_tee_km_delete(library_identifier(opt.id, "km delete")), named("km delete", opt.id),
               ResultSource::storage);
}

CLI::App *key_command(CLI::App &km, const std::shared_ptr<KmOptions> &opt, const char *name, const char *description,
                      void (*run)(const KmOptions &)) {
  CLI::App *cmd = km.add_subcommand(name, description);
  cmd->add_option("ID", opt->id, "Key identifier, 1 to 64 bytes")->required();
  cmd->callback([opt, run] { run(*opt); });
  return cmd;
}

}  // namespace

void add_km_commands(CLI::App &app) {
  auto opt = std::make_shared<KmOptions>();
  CLI::App *km = app.add_subcommand("km", "SM2 keys held by the TEE under an identifier");
  km->require_subcommand(1);

  CLI::App *keygen =
      key_command(*km, opt, "keygen", "Create a key pair held under ID; prints its public key", run_keygen);
  add_output_option(*keygen, opt->out, "public key");
  add_encoding_option(*keygen, opt->encoding, true, "public key (pem/der: SubjectPublicKeyInfo)");

  CLI::App *sign = key_command(*km, opt, "sign", "Sign a message with the key held under ID", run_sign);
  add_input_option(*sign, opt->in, "message");
  add_signer_identifier_options(*sign, opt->signer);
  add_output_option(*sign, opt->out, "signature");
  add_encoding_option(*sign, opt->encoding, false, "signature: hex r||s, or DER as OpenSSL writes it");

  CLI::App *verify = key_command(*km, opt, "verify",
                                 "Verify a signature with the key held under ID; exit status 0 valid, 1 invalid, "
                                 "2 failure",
                                 run_verify);
  verify->add_option("-s,--sig", opt->sig_file, "Signature file: hex or DER, recognised from its content")
      ->type_name("FILE")
      ->required();
  add_input_option(*verify, opt->in, "message");
  add_signer_identifier_options(*verify, opt->signer);

  CLI::App *pubkey = key_command(*km, opt, "pubkey", "Print the public key of the key held under ID", run_pubkey);
  add_output_option(*pubkey, opt->out, "public key");
  add_encoding_option(*pubkey, opt->encoding, true, "public key (pem/der: SubjectPublicKeyInfo)")->default_str("pem");
  pubkey->preparse_callback([opt](size_t) { opt->encoding = Encoding::pem; });

  key_command(*km, opt, "delete", "Delete the key held under ID (an object of that name stays)", run_delete);
}
