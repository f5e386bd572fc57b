#include "options.h"

#include <CLI/CLI.hpp>

#include <map>

void add_input_option(CLI::App &cmd, std::string &path, const std::string &what) {
  cmd.add_option("-i,--in", path, "File to read the " + what + " from ('-': standard input)")
      ->type_name("FILE")
      ->default_str("-");
}

void add_output_option(CLI::App &cmd, std::string &path, const std::string &what) {
  cmd.add_option("-o,--out", path, "File to write the " + what + " to ('-': standard output)")
      ->type_name("FILE")
      ->default_str("-");
}

CLI::Option *add_encoding_option(CLI::App &cmd, Encoding &encoding, bool with_pem, const std::string &what) {
  std::map<std::string, Encoding> names{{"hex", Encoding::hex}, {"der", Encoding::der}};
  if (with_pem) names.emplace("pem", Encoding::pem);
  return cmd.add_option("--format", encoding, "Form of the " + what)
      ->transform(choice(names))
      ->type_name(with_pem ? "hex|pem|der" : "hex|der")
      ->default_str("hex");
}

CLI::Option *add_cipher_encoding_option(CLI::App &cmd, const std::string &names, CipherEncoding &encoding,
                                        const std::string &what) {
  std::map<std::string, CipherEncoding> forms{
      {"raw", CipherEncoding::raw}, {"hex", CipherEncoding::hex}, {"der", CipherEncoding::der}};
  return cmd
      .add_option(names, encoding, "Form of the " + what + ": raw C1||C3||C2, its hex, or DER as OpenSSL writes it")
      ->transform(choice(forms))
      ->type_name("raw|hex|der");
}
