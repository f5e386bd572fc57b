/*
 * stack_depth_main.cpp - ta_stack_depth: reads the call graphs GCC wrote for
 * the TA's objects and fails when a chain of frames from an entry point is
 * deeper than the TA's stack share.
 *
 *   ta_stack_depth --limit BYTES --external-allowance BYTES
 *                  --root NAME... --dispatcher NAME --command-table SOURCE
 *                  [--runtime-prefix PREFIX]... [--report-only] OBJECT...
 *
 * Each OBJECT (x.o) has its graph beside it (x.ci). The handlers the
 * dispatcher reaches through its table are read from SOURCE: every
 * "{CMD_..., handler}" entry of its command_table. --report-only prints the
 * depths without holding them to the limit (for builds whose frames are not
 * the TA's, such as sanitizer builds) and counts the sanitizers' own
 * functions (__asan_*, __ubsan_*) as runtime calls; errors fail in either
 * mode. --runtime-prefix counts functions whose names start with PREFIX as
 * runtime calls too (the stack protector's __stack_chk_fail).
 * Exit status: 0 within the limit, 1 over it or on any error, 2 on usage.
 */
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "call_graph.h"
#include "stack_depth.h"

namespace {

struct options {
  uint64_t limit = 0;
  bool report_only = false;
  std::string command_table;
  depth_rules rules;
  std::vector<std::string> objects;
};

bool parse_bytes(const char *text, uint64_t &out)
{
  char *end = nullptr;
  out = std::strtoull(text, &end, 10);
  return *text != '\0' && *end == '\0';
}

bool parse_options(int argc, char **argv, options &opt)
{
  bool have_limit = false;
  bool have_allowance = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--limit" && has_value) {
      have_limit = parse_bytes(argv[++i], opt.limit);
    } else if (arg == "--external-allowance" && has_value) {
      have_allowance = parse_bytes(argv[++i], opt.rules.external_allowance);
    } else if (arg == "--root" && has_value) {
      opt.rules.roots.push_back(argv[++i]);
    } else if (arg == "--dispatcher" && has_value) {
      opt.rules.dispatcher = argv[++i];
    } else if (arg == "--command-table" && has_value) {
      opt.command_table = argv[++i];
    } else if (arg == "--runtime-prefix" && has_value) {
      opt.rules.extra_runtime_prefixes.push_back(argv[++i]);
    } else if (arg == "--report-only") {
      opt.report_only = true;
      opt.rules.extra_runtime_prefixes.push_back("__asan_");
      opt.rules.extra_runtime_prefixes.push_back("__ubsan_");
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      opt.objects.push_back(arg);
    }
  }
  return have_limit && have_allowance && !opt.rules.roots.empty() && !opt.rules.dispatcher.empty() &&
         !opt.command_table.empty() && !opt.objects.empty();
}

bool slurp(const std::string &path, std::string &text)
{
  std::ifstream in(path);
  if (!in)
    return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

/* The handler names of the entries "{CMD_x, handler}" between
 * "command_table" and the end of its initialiser. */
bool read_command_table(const std::string &path, std::vector<std::string> &handlers)
{
  std::string source;
  if (!slurp(path, source))
    return false;
  const size_t start = source.find("command_table");
  if (start == std::string::npos)
    return false;
  const size_t end = source.find("};", start);
  const std::string table = source.substr(start, end == std::string::npos ? std::string::npos : end - start);
  static const std::regex entry(R"(\{\s*CMD_\w+\s*,\s*(\w+)\s*\})");
  for (std::sregex_iterator it(table.begin(), table.end(), entry), last; it != last; ++it)
    handlers.push_back((*it)[1]);
  return !handlers.empty();
}

std::string graph_path(const std::string &object)
{
  const std::string suffix = ".o";
  if (object.size() > suffix.size() && object.compare(object.size() - suffix.size(), suffix.size(), suffix) == 0)
    return object.substr(0, object.size() - suffix.size()) + ".ci";
  return object;
}

void print_path(const root_depth &root, uint64_t limit)
{
  std::printf("%s: %" PRIu64 " bytes of %" PRIu64 "%s\n", root.root.c_str(), root.total, limit,
              root.total > limit ? "  ** over the limit **" : "");
  uint64_t sum = 0;
  for (const path_frame &frame : root.path) {
    sum += frame.bytes;
    std::printf("  %5" PRIu64 " %5" PRIu64 "  %s  %s\n", frame.bytes, sum, frame.name.c_str(),
                frame.location.empty() ? "(outside the TA: fixed allowance)" : frame.location.c_str());
  }
}

}  // namespace

int main(int argc, char **argv)
{
  options opt;
  if (!parse_options(argc, argv, opt)) {
    std::fprintf(stderr,
                 "usage: %s --limit BYTES --external-allowance BYTES --root NAME... --dispatcher NAME "
                 "--command-table SOURCE [--report-only] OBJECT...\n",
                 argv[0]);
    return 2;
  }
  if (!read_command_table(opt.command_table, opt.rules.dispatched)) {
    std::fprintf(stderr, "no command_table entries in %s\n", opt.command_table.c_str());
    return 1;
  }

  call_graph graph;
  for (const std::string &object : opt.objects) {
    const std::string path = graph_path(object);
    std::ifstream in(path);
    std::string error;
    if (!in) {
      std::fprintf(stderr, "cannot read %s (is the object built with -fcallgraph-info=su?)\n", path.c_str());
      return 1;
    }
    if (!read_call_graph(in, graph, error)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
  }

  const depth_report report = analyse_stack_depth(graph, opt.rules);
  std::printf("frame bytes, running total, function, definition; %" PRIu64
              " bytes per call outside the TA; %zu handlers dispatched by %s\n",
              opt.rules.external_allowance, opt.rules.dispatched.size(), opt.rules.dispatcher.c_str());
  bool over = false;
  for (const root_depth &root : report.roots) {
    print_path(root, opt.limit);
    over = over || root.total > opt.limit;
  }
  for (const std::string &error : report.errors)
    std::printf("error: %s\n", error.c_str());
  if (opt.report_only && over)
    std::printf("report only: these frames are not the TA's, the limit is not applied\n");
  return report.errors.empty() && (opt.report_only || !over) ? 0 : 1;
}
