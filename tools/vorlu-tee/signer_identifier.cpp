#include "signer_identifier.h"

#include "hex.h"
#include "tool_error.h"
#include "vorlu_tee_client.h"

void add_signer_identifier_options(CLI::App &cmd, SignerIdentifier &id) {
  CLI::Option *text = cmd.add_option("--id", id.text,
                                     "Distinguishing identifier of the signer, as text (default: the empty one, "
                                     "as OpenSSL's distid: with nothing after it)")
                          ->type_name("TEXT");
  CLI::Option *hex =
      cmd.add_option("--id-hex", id.hex, "The identifier as hex digits (any bytes, zeros included)")->type_name("HEX");
  CLI::Option *gmt = cmd.add_flag("--gmt-id", id.gmt_default,
                                  "The GM/T 0009 default identifier 1234567812345678, which most peers use");
  text->excludes(hex)->excludes(gmt);
  hex->excludes(text)->excludes(gmt);
  gmt->excludes(text)->excludes(hex);
}

Bytes signer_identifier_bytes(const SignerIdentifier &id, std::string_view command) {
  Bytes bytes;
  if (id.gmt_default)
    bytes.assign(VORLU_TEE_SM2_DEFAULT_ID, VORLU_TEE_SM2_DEFAULT_ID + VORLU_TEE_SM2_DEFAULT_ID_LEN);
  else if (!id.hex.empty())
    bytes = from_hex(id.hex, std::string(command) + ": --id-hex");
  else
    bytes.assign(id.text.begin(), id.text.end());
  if (bytes.size() > VORLU_TEE_SM2_ID_MAX_LEN)
    throw ToolError(std::string(command) + ": identifiers are 0 to 8191 bytes; this one is " +
                    std::to_string(bytes.size()));
  return bytes;
}
