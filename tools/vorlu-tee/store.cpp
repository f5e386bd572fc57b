// vorlu-tee store | fetch | update | delete ID: secure objects of 1 to 4096
// bytes kept by the storage TA. Objects belong to the program that stored
// them, as the storage TA sees it (the path of this executable).
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "commands.h"
#include "errors.h"
#include "identifiers.h"
#include "io.h"
#include "library.h"
#include "options.h"
#include "tool_error.h"

namespace {

constexpr const char *content_rule = "objects are 1 to 4096 bytes";

struct StoreOptions {
  std::string id;
  std::string in = "-";
  std::string out = "-";
};

void run_store(const StoreOptions &opt) {
  Bytes content = read_all(opt.in);
  const VT_Result r = vorlu_tee_sos_store(library_identifier(opt.id, "store"), input_data(content));
  // The storage TA overwrites nothing: the name must be free.
  constexpr VT_Result access_conflict = 0xFFFF0003u;
  if (r == access_conflict)
    throw ToolError(named("store", opt.id) + ": the name is taken by an existing object; to replace its content: " +
                    named("vorlu-tee update", opt.id));
  check_result(r, named("store", opt.id), ResultSource::storage, content_rule);
}

void run_fetch(const StoreOptions &opt) {
  LibraryBuffer content;
  check_result(vorlu_tee_sos_fetch(library_identifier(opt.id, "fetch"), &content.data), named("fetch", opt.id),
               ResultSource::storage);
  // An object's content is a secret as a private key is: readable by its
  // owner only.
  write_all(opt.out, content.bytes(), true);
}

void run_update(const StoreOptions &opt) {
  Bytes content = read_all(opt.in);
  check_result(vorlu_tee_sos_update(library_identifier(opt.id, "update"), input_data(content)), named("update", opt.id),
               ResultSource::storage, content_rule);
}

void run_delete(const StoreOptions &opt) {
  check_result(vorlu_tee_sos_delete(library_identifier(opt.id, "delete")), named("delete", opt.id),
               ResultSource::storage);
}

CLI::App *object_command(CLI::App &app, const std::shared_ptr<StoreOptions> &opt, const char *name,
                         const char *description, void (*run)(const StoreOptions &)) {
  CLI::App *cmd = app.add_subcommand(name, description);
  cmd->add_option("ID", opt->id, "Object identifier, 1 to 64 bytes")->required();
  cmd->callback([opt, run] { run(*opt); });
  return cmd;
}

}  // namespace

void add_store_commands(CLI::App &app) {
  auto opt = std::make_shared<StoreOptions>();
  add_input_option(*object_command(app, opt, "store", "Keep data as a new secure object", run_store), opt->in,
                   "content");
  add_output_option(*object_command(app, opt, "fetch", "Read a secure object", run_fetch), opt->out, "content");
  add_input_option(*object_command(app, opt, "update", "Replace the content of an existing secure object", run_update),
                   opt->in, "new content");
  object_command(app, opt, "delete", "Delete a secure object", run_delete);
}
