// vorlu-tee list: the secure objects and held keys of this program, as the
// storage TA knows them; those of other programs never appear.
#include <CLI/CLI.hpp>

#include <set>
#include <span>
#include <string>
#include <utility>

#include "commands.h"
#include "errors.h"
#include "io.h"
#include "library.h"
#include "printable.h"
#include "tool_error.h"

namespace {

// Objects before keys, each kind by name.
using Records = std::set<std::pair<int, std::string>>;

// The library's listing, entry by entry: kind, length, identifier. An entry
// that runs past the end, or of a kind not known here, is refused rather than
// shown in part.
Records parse_listing(const LibraryBuffer &list) {
  Records records;
  const std::span<const uint8_t> bytes = list.bytes();
  for (size_t at = 0; at < bytes.size();) {
    const int kind = bytes[at];
    const size_t len = at + 1 < bytes.size() ? bytes[at + 1] : 0;
    if ((kind != VORLU_TEE_LIST_OBJECT && kind != VORLU_TEE_LIST_KEY) || len == 0 || bytes.size() - at - 2 < len)
      throw ToolError("list: the library returned a listing that does not parse");
    records.emplace(kind == VORLU_TEE_LIST_OBJECT ? 0 : 1,
                    std::string(reinterpret_cast<const char *>(bytes.data()) + at + 2, len));
    at += 2 + len;
  }
  return records;
}

void run_list() {
  LibraryBuffer list;
  check_result(vorlu_tee_storage_list(&list.data), "list", ResultSource::storage);
  std::string text;
  for (const auto &[kind, id] : parse_listing(list)) text += (kind == 0 ? "object " : "key    ") + printable(id) + "\n";
  write_all("-", text);
}

}  // namespace

void add_list_command(CLI::App &app) {
  CLI::App *cmd = app.add_subcommand("list", "List this program's secure objects and held keys, a line each");
  cmd->callback(run_list);
}
