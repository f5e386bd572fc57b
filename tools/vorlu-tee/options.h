// Options several commands share, declared once so they read the same in
// every --help.
#pragma once

#include <string>

#include <map>

#include <CLI/CLI.hpp>

#include "encoding.h"

// A transformer accepting the names of a map (any case), for options whose
// value is one of a few words; the option's type name should list them. A
// word not in the map is refused with "'<word>' is not one of <names>".
template <typename T>
CLI::Validator choice(const std::map<std::string, T> &names) {
  std::string listed;
  for (const auto &entry : names) listed += (listed.empty() ? "" : ", ") + entry.first;
  return CLI::Validator(
      [names, listed](std::string &input) -> std::string {
        std::string word = CLI::detail::to_lower(input);
        auto found = names.find(word);
        if (found == names.end()) return "'" + input + "' is not one of " + listed;
        input = std::to_string(static_cast<long long>(found->second));
        return {};
      },
      "");
}

// -i/--in FILE, standard input by default ("-").
void add_input_option(CLI::App &cmd, std::string &path, const std::string &what = "input");
// -o/--out FILE, standard output by default ("-").
void add_output_option(CLI::App &cmd, std::string &path, const std::string &what = "output");
// --format hex|pem|der for keys (with_pem) or hex|der for signatures, hex by
// default; returns the option, whose default a caller may change.
CLI::Option *add_encoding_option(CLI::App &cmd, Encoding &encoding, bool with_pem, const std::string &what);
// --format choosing raw|hex|der for an SM2 ciphertext (names: CLI11's list,
// "--format" or "--format,--inform"); returns the option, to which the caller
// adds its default.
CLI::Option *add_cipher_encoding_option(CLI::App &cmd, const std::string &names, CipherEncoding &encoding,
                                        const std::string &what);
