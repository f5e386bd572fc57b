// Usage errors in the words a user needs. CLI11 checks required options
// before it looks for unknown ones, so a mistyped option would be reported
// as a missing one ("--key is required"); and an unknown command reads as a
// missing one. usage_error() looks at what was left over first.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

// One line (without "vorlu-tee: ") for a parse failure of app, ending with
// where to find help.
std::string usage_error(const CLI::App &app, const CLI::ParseError &error);

// OpenSSL's single-dash long options ("-in", "-out", "-iv") would be read as
// a short option and its value ("-i n"). For the first word of args (the
// command line after the program's name) that is "-NAME" where --NAME is an
// option of the command it stands in, one line (without "vorlu-tee: ")
// naming it and the option meant; "" when there is none.
std::string single_dash_long_option(const CLI::App &app, const std::vector<std::string> &args);
