#include "usage_errors.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "printable.h"

namespace {

bool has_commands(const CLI::App &app) {
  return !app.get_subcommands([](const CLI::App *) { return true; }).empty();
}

// The deepest command the parse reached; path receives its words after
// "vorlu-tee" (empty for the tool itself).
const CLI::App *deepest_command(const CLI::App &app, std::string &path) {
  const CLI::App *at = &app;
  while (!at->get_subcommands().empty()) {
    at = at->get_subcommands().back();
    path += (path.empty() ? "" : " ") + at->get_name();
  }
  return at;
}

}  // namespace

std::string usage_error(const CLI::App &app, const CLI::ParseError &error) {
  std::string path;
  const CLI::App *command = deepest_command(app, path);
  const std::string help = "; see 'vorlu-tee " + (path.empty() ? "" : path + " ") + "--help'";
  if (!path.empty()) path += ": ";
  // With fallthrough, what a command did not take is left with the tool.
  const std::vector<std::string> left = app.remaining(true);
  if (!left.empty()) {
    const std::string &first = left.front();
    if (first.size() > 1 && first[0] == '-') return path + "unknown option '" + printable(first) + "'" + help;
    if (has_commands(*command)) return path + "unknown command '" + printable(first) + "'" + help;
    return path + "unexpected argument '" + printable(first) + "'" + help;
  }
  if (has_commands(*command)) return path + "a command is required" + help;
  return path + error.what() + help;
}
