// vorlu-tee km keygen | sign | verify ID: SM2 keys created and held by the
// storage TA under an identifier; the private key never leaves the TEE.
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
};

void run_keygen(const KmOptions &opt) {
  Sm2PublicKey pub;
  check_result(vorlu_tee_km_sm2_keygen(library_identifier(opt.id, "km keygen"), pub.data()), named("km keygen", opt.id),
               ResultSource::storage);
  write_all(opt.out, encode_public_key(pub, opt.encoding));
}

void run_sign(const KmOptions &opt) {
  Bytes message = read_all(opt.in);
  if (message.empty()) throw ToolError(named("km sign", opt.id) + ": the message is empty");
  Sm2Signature sig;
  check_result(vorlu_tee_km_sm2_sign(library_identifier(opt.id, "km sign"), input_data(message), sig.data()),
               named("km sign", opt.id), ResultSource::storage, held_key_message_rule);
  write_all(opt.out, encode_signature(sig, opt.encoding));
}

// The storage TA answers a verification with a verdict word: 0 valid, and
// for an invalid signature 1 (as crypto_engine) or
// TEE_ERROR_SIGNATURE_INVALID; any other word is a failure to verify.
void run_verify(const KmOptions &opt) {
  Sm2Signature sig = decode_signature(read_all(opt.sig_file), "signature file '" + opt.sig_file + "'");
  Bytes message = read_all(opt.in);
  if (message.empty()) throw ToolError(named("km verify", opt.id) + ": the message is empty");
  VT_Result r = vorlu_tee_km_sm2_verify(library_identifier(opt.id, "km verify"), input_data(message), sig.data());
  if (r == 1 || r == 0xFFFF3072u)
    throw ToolError(named("km verify", opt.id) + ": signature does not verify", exit_bad_signature);
  check_result(r, named("km verify", opt.id), ResultSource::storage, held_key_message_rule);
  write_all("-", std::string("signature valid\n"));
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
}
