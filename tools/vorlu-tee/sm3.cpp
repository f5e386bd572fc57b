// vorlu-tee sm3 [--check] [FILE...]: SM3 digests printed as `openssl dgst
// -sm3` prints them, "SM3(<name>)= <hex>", hashed by crypto_engine in
// 4096-byte pieces; with --check, lists of such lines (or `sha256sum`-style
// "<hex>  <name>" lines) are read back and every file named is checked.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "hex.h"
#include "printable.h"
#include "io.h"
#include "stream_input.h"
#include "streams.h"
#include "tool_error.h"

namespace {

struct Sm3Options {
  std::vector<std::string> files;
  bool check = false;
};

std::string digest_hex(InputStream &in) {
  Sm3Stream stream("sm3 " + in.name());
  for_each_piece(in, "sm3", [&](std::span<const uint8_t> piece, bool) { stream.update(piece); });
  return to_hex(stream.finalize());
}

std::string digest_line(const std::string &path) {
  InputStream in(path);
  return "SM3(" + in.name() + ")= " + digest_hex(in) + "\n";
}

// One line of a digest list: "SM3(<name>)= <hex>" or "<hex>  <name>" (a
// '*' in place of the second blank, as binary-mode lists have it). Returns
// false for a line of neither form.
bool parse_check_line(std::string line, std::string &name, std::string &hex) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const auto is_digest = [](const std::string &h) {
    return h.size() == 64 && h.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  };
  if (line.rfind("SM3(", 0) == 0) {
    size_t close = line.rfind(")= ");
    if (close == std::string::npos || close < 4) return false;
    name = line.substr(4, close - 4);
    hex = line.substr(close + 3);
  } else {
    if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) return false;
    hex = line.substr(0, 64);
    name = line.substr(66);
  }
  for (char &c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return is_digest(hex) && !name.empty();
}

struct CheckCounts {
  size_t checked = 0, mismatched = 0, unreadable = 0, malformed = 0;
};

// Checks every file a list names, printing "<name>: OK" or "<name>: FAILED"
// as `sha256sum --check` does.
void check_list(const std::string &list_path, CheckCounts &counts) {
  Bytes list = read_all(list_path);
  std::istringstream lines(std::string(list.begin(), list.end()));
  for (std::string line, name, hex; std::getline(lines, line);) {
    if (!parse_check_line(line, name, hex)) {
      ++counts.malformed;
      continue;
    }
    ++counts.checked;
    std::string verdict;
    try {
      InputStream in(name);
      verdict = digest_hex(in) == hex ? "OK" : "FAILED";
      if (verdict != "OK") ++counts.mismatched;
    } catch (const ToolError &e) {
      std::fprintf(tool_stderr(), "vorlu-tee: %s\n", e.what());
      verdict = "FAILED open or read";
      ++counts.unreadable;
    }
    std::printf("%s: %s\n", printable(name).c_str(), verdict.c_str());
    std::fflush(stdout);
  }
}

// Exit status 1 when a file's digest differs, 2 when a file could not be
// read or no line of the lists could be understood.
void run_check(const std::vector<std::string> &lists) {
  CheckCounts counts;
  for (const std::string &list : lists) check_list(list, counts);
  if (counts.malformed > 0)
    std::fprintf(tool_stderr(), "vorlu-tee: sm3 --check: %zu line(s) are not digest lines\n", counts.malformed);
  if (counts.checked == 0) throw ToolError("sm3 --check: no digest lines found");
  if (counts.unreadable > 0)
    throw ToolError("sm3 --check: " + std::to_string(counts.unreadable) + " of " + std::to_string(counts.checked) +
                    " file(s) could not be read");
  if (counts.mismatched > 0)
    throw ToolError("sm3 --check: " + std::to_string(counts.mismatched) + " of " + std::to_string(counts.checked) +
                        " digest(s) did not match",
                    exit_bad_signature);
}

// Every file is tried, as `openssl dgst` and `sha256sum` do: a file that
// fails gets its message on standard error and the exit status says so.
void run_sm3(const Sm3Options &opt) {
  std::vector<std::string> files = opt.files.empty() ? std::vector<std::string>{"-"} : opt.files;
  if (opt.check) return run_check(files);
  bool failed = false;
  for (const std::string &path : files) {
    try {
      std::string line = digest_line(path);
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
    } catch (const ToolError &e) {
      std::fprintf(tool_stderr(), "vorlu-tee: %s\n", e.what());
      failed = true;
    }
  }
  if (failed) throw ToolError("sm3: some inputs could not be hashed");
}

}  // namespace

void add_sm3_command(CLI::App &app) {
  auto opt = std::make_shared<Sm3Options>();
  CLI::App *cmd = app.add_subcommand("sm3", "SM3 digest of files (or standard input), as openssl dgst -sm3 prints it");
  cmd->add_option("FILE", opt->files, "Files to hash (with --check: digest lists); none or '-': standard input");
  cmd->add_flag("-c,--check", opt->check,
                "Read digest lists (SM3(NAME)= HEX, or HEX  NAME) and check each file they name; exit status 1 if "
                "a digest differs");
  cmd->callback([opt] { run_sm3(*opt); });
}
