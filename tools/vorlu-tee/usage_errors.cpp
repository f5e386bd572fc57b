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

std::string help_for(const std::string &path) {
  return "; see 'vorlu-tee " + (path.empty() ? "" : path + " ") + "--help'";
}

// The subcommand of `at` named word, or null.
const CLI::App *subcommand_named(const CLI::App &at, const std::string &word) {
  auto found = at.get_subcommands([&word](const CLI::App *sub) { return sub->check_name(word); });
  return found.empty() ? nullptr : found.front();
}

// Whether `at` or a command above it (whose options fall through) has the
// long option `name` ("--iv").
bool has_long_option(const CLI::App *at, const std::string &name) {
  for (; at != nullptr; at = at->get_parent())
    if (at->get_option_no_throw(name) != nullptr) return true;
  return false;
}

}  // namespace

std::string single_dash_long_option(const CLI::App &app, const std::vector<std::string> &args) {
  const CLI::App *at = &app;
  std::string path;
  for (const std::string &word : args) {
    if (word == "--") break;
    if (word.size() > 2 && word[0] == '-' && word[1] != '-') {
      const std::string name = "--" + word.substr(1, word.find('=') - 1);
      if (has_long_option(at, name))
        return (path.empty() ? "" : path + ": ") + "unknown option '" + printable(word) + "' (did you mean " + name +
               "?)" + help_for(path);
    } else if (const CLI::App *sub = subcommand_named(*at, word)) {
      at = sub;
      path += (path.empty() ? "" : " ") + sub->get_name();
    }
  }
  return {};
}

std::string usage_error(const CLI::App &app, const CLI::ParseError &error) {
  std::string path;
  const CLI::App *command = deepest_command(app, path);
  const std::string help = help_for(path);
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
