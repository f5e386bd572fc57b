// Usage errors in the words a user needs. CLI11 checks required options
// before it looks for unknown ones, so a mistyped option would be reported
// as a missing one ("--key is required"); and an unknown command reads as a
// missing one. usage_error() looks at what was left over first.
#pragma once

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

// One line (without "vorlu-tee: ") for a parse failure of app, ending with
// where to find help.
std::string usage_error(const CLI::App &app, const CLI::ParseError &error);
