// The SM2 distinguishing identifier of a signature as the tool takes it:
// --id TEXT, --id-hex HEX or --gmt-id (GM/T 0009's "1234567812345678", the
// default of most peers and of OpenSSL's own signing); without any of them
// the empty identifier, as `openssl pkeyutl -pkeyopt distid:` gives it.
#pragma once

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "bytes.h"

struct SignerIdentifier {
  std::string text;
  std::string hex;
  bool gmt_default = false;
};

// Adds --id, --id-hex and --gmt-id to cmd, each excluding the others.
void add_signer_identifier_options(CLI::App &cmd, SignerIdentifier &id);

// The identifier's bytes. Throws ToolError "<command>: ..." for hex that does
// not parse or an identifier longer than 8191 bytes (its bit length must fit
// the 16 bits of ENTL).
Bytes signer_identifier_bytes(const SignerIdentifier &id, std::string_view command);
