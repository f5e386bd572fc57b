// vorlu-tee random N: N random bytes from crypto_engine, any number of them:
// the TA gives at most 4096 a request, so larger counts take several.
#include <CLI/CLI.hpp>

#include <map>
#include <memory>

#include "commands.h"
#include "errors.h"
#include "hex.h"
#include "io.h"
#include "library.h"
#include "options.h"
#include "progress.h"
#include "tool_error.h"

namespace {

// Most bytes one request to crypto_engine returns.
constexpr uint64_t request_limit = 4096;

struct RandomOptions {
  uint64_t count = 0;
  bool raw = false;
  std::string out = "-";
};

void run_random(const RandomOptions &opt) {
  OutputFile out(opt.out);
  Progress progress("random", opt.count);
  uint64_t left = opt.count;
  do {  // a count of 0 goes to the library once, which refuses it
    const uint32_t n = static_cast<uint32_t>(left < request_limit ? left : request_limit);
    LibraryBuffer buf;
    check_result(vorlu_tee_algo_random(n, &buf.data), "random", ResultSource::crypto, "N must be 1 or more");
    if (buf.data.dsize != n) throw ToolError("random: the library returned no data");
    if (opt.raw) {
      out.write(buf.bytes());
    } else {
      out.write(to_hex(buf.bytes()));
    }
    left -= n;
    progress.advance(n);
  } while (left > 0);
  if (!opt.raw) out.write(std::string("\n"));
  out.commit();
}

}  // namespace

void add_random_command(CLI::App &app) {
  auto opt = std::make_shared<RandomOptions>();
  CLI::App *cmd = app.add_subcommand("random", "Random bytes from the TEE, any number (4096 per request to the TEE)");
  cmd->add_option("N", opt->count, "Number of bytes")->required();
  std::map<std::string, bool> forms{{"hex", false}, {"raw", true}};
  cmd->add_option("--format", opt->raw, "hex (a line of text) or raw bytes")
      ->transform(choice(forms))
      ->type_name("hex|raw")
      ->default_str("hex");
  add_output_option(*cmd, opt->out);
  cmd->callback([opt] { run_random(*opt); });
}
