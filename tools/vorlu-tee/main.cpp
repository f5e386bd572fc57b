// vorlu-tee: the command-line face of libvorlu_tee. Each command group lives
// in its own file (commands.h); this file wires them and turns failures into
// a line on standard error and an exit status.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "io.h"
#include "partial_files.h"
#include "tool_error.h"
#include "usage_errors.h"

int main(int argc, char **argv) {
  install_partial_file_cleanup();
  CLI::App app{"vorlu-tee: SM2, SM3, SM4, random bytes, secure objects and TEE-held SM2 keys through libvorlu_tee"};
  // One command; none at all is reported by usage_error() with the others.
  app.require_subcommand(0, 1);
  app.fallthrough();  // --quiet and --version after a command too
  app.set_version_flag("--version", "vorlu-tee " VORLU_TEE_VERSION);
  app.add_flag_callback("-q,--quiet", quiet_library_lines,
                        "Leave out the library's own diagnostic lines on standard error; the tool's messages stay");
  app.footer(
      "Exit status: 0 success, 1 a signature or digest that does not verify, 2 any failure.\n"
      "Every command has --help.");
  add_random_command(app);
  add_sm2_commands(app);
  add_sm3_command(app);
  add_sm4_commands(app);
  add_store_commands(app);
  add_km_commands(app);
  add_list_command(app);
  add_demo_command(app);
  const std::string habit = single_dash_long_option(app, std::vector<std::string>(argv + 1, argv + argc));
  if (!habit.empty()) {
    std::fprintf(tool_stderr(), "vorlu-tee: %s\n", habit.c_str());
    return exit_failure;
  }
  try {
    app.parse(argc, argv);
    if (app.get_subcommands().empty()) throw CLI::RequiredError("A command");
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &) {
    std::printf("%s\n", app.version().c_str());
    return exit_ok;
  } catch (const CLI::ParseError &e) {
    std::fprintf(tool_stderr(), "vorlu-tee: %s\n", usage_error(app, e).c_str());
    return exit_failure;
  } catch (const ToolError &e) {
    std::fflush(stdout);
    std::fprintf(tool_stderr(), "vorlu-tee: %s\n", e.what());
    return e.status;
  } catch (const std::exception &e) {
    std::fprintf(tool_stderr(), "vorlu-tee: %s\n", e.what());
    return exit_failure;
  }
  return exit_ok;
}
