// vorlu-tee random N: N random bytes from crypto_engine, 0 to 1 GiB of them:
// the TA gives at most 4096 a request, so larger counts take several.
#include <CLI/CLI.hpp>

#include <charconv>
#include <map>
#include <memory>
#include <string>

#include "commands.h"
#include "errors.h"
#include "hex.h"
#include "io.h"
#include "library.h"
#include "options.h"
#include "printable.h"
#include "progress.h"
#include "tool_error.h"

namespace {

// Most bytes one request to crypto_engine returns.
constexpr uint64_t request_limit = 4096;

// Most bytes one command gives: 1 GiB, 262144 requests. A bound at all so
// that a slip of the keyboard (a sign, a digit too many) cannot run for
// hours and fill a disk.
constexpr uint64_t count_limit = uint64_t{1} << 30;

struct RandomOptions {
  std::string count;
  bool raw = false;
  std::string out = "-";
};

// N as the user typed it: decimal digits only (no sign, no spaces, no
// exponent), 0 to count_limit.
uint64_t parse_count(const std::string &text) {
  const std::string rule = "random: N must be a whole number from 0 to " + std::to_string(count_limit);
  uint64_t value = 0;
  const char *end = text.data() + text.size();
  const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits_only) throw ToolError(rule + ", not '" + printable(text) + "'");
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::result_out_of_range || stop != end || value > count_limit)
    throw ToolError(rule + ", not " + text);
  return value;
}

void run_random(const RandomOptions &opt) {
  const uint64_t count = parse_count(opt.count);
  OutputFile out(opt.out);
  Progress progress("random", count);
  for (uint64_t left = count; left > 0;) {
    const uint32_t n = static_cast<uint32_t>(left < request_limit ? left : request_limit);
    LibraryBuffer buf;
    check_result(vorlu_tee_algo_random(n, &buf.data), "random");
    if (buf.data.dsize != n) throw ToolError("random: the library returned no data");
    if (opt.raw) {
      out.write(buf.bytes());
    } else {
      out.write(to_hex(buf.bytes()));
    }
    left -= n;
    progress.advance(n);
  }
  if (!opt.raw) out.write(std::string("\n"));
  out.commit();
}

}  // namespace

void add_random_command(CLI::App &app) {
  auto opt = std::make_shared<RandomOptions>();
  CLI::App *cmd = app.add_subcommand("random", "Random bytes from the TEE, any number (4096 per request to the TEE)");
  cmd->add_option("N", opt->count, "Number of bytes, 0 to " + std::to_string(count_limit))->required();
  std::map<std::string, bool> forms{{"hex", false}, {"raw", true}};
  cmd->add_option("--format", opt->raw, "hex (a line of text) or raw bytes")
      ->transform(choice(forms))
      ->type_name("hex|raw")
      ->default_str("hex");
  add_output_option(*cmd, opt->out);
  cmd->callback([opt] { run_random(*opt); });
}
