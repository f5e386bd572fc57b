// vorlu-tee sm4 encrypt | decrypt: SM4 in ECB or CBC mode with PKCS#7
// padding, byte for byte as `openssl enc -sm4-ecb|-sm4-cbc -K .. -iv ..`,
// streamed through crypto_engine in 4096-byte pieces.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "hex.h"
#include "io.h"
#include "options.h"
#include "stream_input.h"
#include "streams.h"
#include "tool_error.h"

namespace {

// The environment variables a key and an IV may come from, so that they need
// not stand on the command line, where other users' `ps` shows them.
constexpr const char *key_variable = "VORLU_TEE_SM4_KEY";
constexpr const char *iv_variable = "VORLU_TEE_SM4_IV";

struct Sm4Options {
  ALGO_SM4_OP_MODE mode = SM4_MODE_CBC;
  std::string key_hex;
  std::string key_file;
  std::string iv_hex;
  std::string iv_file;
  std::string in = "-";
  std::string out = "-";
};

Bytes block_from_hex(const std::string &hex, const std::string &source) {
  Bytes block = from_hex(hex, source);
  if (block.size() != 16)
    throw ToolError(source + ": must be 16 bytes (32 hex digits), not " + std::to_string(block.size()));
  return block;
}

// A key or IV file holds the 16 bytes themselves or their 32 hex digits.
Bytes block_from_file(const std::string &path) {
  Bytes content = read_all(path);
  const std::string source = "file '" + path + "'";
  if (content.size() == 16 && !looks_like_hex(content)) return content;
  return block_from_hex(std::string(content.begin(), content.end()), source);
}

// The 16 bytes named by --NAME HEX, --NAME-file FILE or, failing both, the
// environment variable; none when nothing gives them.
std::optional<Bytes> block_option(const std::string &hex, const std::string &file, const char *name,
                                  const char *variable, const char *what) {
  const std::string option = std::string("--") + name;
  if (!hex.empty() && !file.empty())
    throw ToolError(std::string(what) + ": give " + option + " or " + option + "-file, not both");
  if (!hex.empty()) return block_from_hex(hex, option);
  if (!file.empty()) return block_from_file(file);
  if (const char *value = std::getenv(variable)) return block_from_hex(value, variable);
  return std::nullopt;
}

void run_sm4(const Sm4Options &opt, ALGO_SM4_OP_TYPE type) {
  const char *what = type == SM4_CRYPTO_ENCRYPT ? "sm4 encrypt" : "sm4 decrypt";
  std::optional<Bytes> key = block_option(opt.key_hex, opt.key_file, "key", key_variable, what);
  if (!key) throw ToolError(std::string(what) + ": a key is needed: --key HEX, --key-file FILE or " + key_variable);
  Bytes iv;
  if (opt.mode == SM4_MODE_CBC) {
    std::optional<Bytes> given = block_option(opt.iv_hex, opt.iv_file, "iv", iv_variable, what);
    if (!given) throw ToolError(std::string(what) + ": CBC mode needs --iv, --iv-file or " + iv_variable);
    iv = *given;
  } else if (!opt.iv_hex.empty() || !opt.iv_file.empty()) {
    // An IV in the environment is left alone: it may serve other commands.
    throw ToolError(std::string(what) + ": ECB mode uses no IV; drop --iv");
  }
  InputStream in(opt.in);
  OutputFile out(opt.out);
  Sm4Stream stream(what, opt.mode, type, key->data(), iv.empty() ? nullptr : iv.data());
  uint64_t total = for_each_piece(
      in, "sm4", [&](std::span<const uint8_t> piece, bool last) { out.write(stream.update(piece, last)); });
  if (total == 0) {
    if (type == SM4_CRYPTO_DECRYPT) throw ToolError("sm4 decrypt: the input is empty");
    // The library takes pieces of 1 byte or more. The ciphertext of an empty
    // input is the one block of padding, sixteen 0x10 bytes, encrypted; given
    // as a last piece it comes back as that block followed by the encryption
    // of a second padding block, which is dropped.
    const Bytes padding(16, 0x10);
    Bytes both = stream.update(padding, true);
    if (both.size() != 32) throw ToolError("sm4 encrypt: unexpected output length for the empty input");
    out.write(std::span<const uint8_t>(both.data(), 16));
  }
  out.commit();
}

void add_sm4_subcommand(CLI::App &sm4, const std::shared_ptr<Sm4Options> &opt, const char *name,
                        const char *description, ALGO_SM4_OP_TYPE type) {
  CLI::App *cmd = sm4.add_subcommand(name, description);
  std::map<std::string, ALGO_SM4_OP_MODE> modes{{"ecb", SM4_MODE_ECB}, {"cbc", SM4_MODE_CBC}};
  cmd->add_option("-m,--mode", opt->mode, "ecb or cbc")
      ->transform(choice(modes))
      ->type_name("ecb|cbc")
      ->default_str("cbc");
  cmd->add_option(
         "-K,--key", opt->key_hex,
         "Key: 32 hex digits (shown to other users by ps: prefer --key-file or " + std::string(key_variable) + ")")
      ->type_name("HEX");
  cmd->add_option("--key-file", opt->key_file, "File holding the key: 16 bytes, or 32 hex digits")->type_name("FILE");
  cmd->add_option("--iv", opt->iv_hex, "IV for CBC: 32 hex digits (or --iv-file, or " + std::string(iv_variable) + ")")
      ->type_name("HEX");
  cmd->add_option("--iv-file", opt->iv_file, "File holding the IV: 16 bytes, or 32 hex digits")->type_name("FILE");
  add_input_option(*cmd, opt->in, type == SM4_CRYPTO_ENCRYPT ? "plaintext" : "ciphertext");
  add_output_option(*cmd, opt->out, type == SM4_CRYPTO_ENCRYPT ? "ciphertext" : "plaintext");
  cmd->callback([opt, type] { run_sm4(*opt, type); });
}

}  // namespace

void add_sm4_commands(CLI::App &app) {
  auto opt = std::make_shared<Sm4Options>();
  CLI::App *sm4 = app.add_subcommand("sm4", "SM4 encryption (ECB or CBC, PKCS#7 padding) of data of any size");
  sm4->require_subcommand(1);
  add_sm4_subcommand(*sm4, opt, "encrypt", "Encrypt; the output equals openssl enc -sm4-<mode>", SM4_CRYPTO_ENCRYPT);
  add_sm4_subcommand(*sm4, opt, "decrypt", "Decrypt and remove the padding", SM4_CRYPTO_DECRYPT);
}
