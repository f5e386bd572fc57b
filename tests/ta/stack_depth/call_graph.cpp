/*
 * call_graph.cpp - reader of GCC's VCG call graphs (see call_graph.h).
 */
#include "call_graph.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

namespace {

/* The quoted fields of one "node: { ... }" or "edge: { ... }" line, with
 * the VCG escapes \n, \" and \\ undone. Unquoted fields ("shape : ellipse")
 * carry nothing the analysis needs and are skipped. */
bool quoted_fields(const std::string &line, std::map<std::string, std::string> &fields)
{
  size_t pos = line.find('{');
  if (pos == std::string::npos)
    return false;
  ++pos;
  while (true) {
    const size_t colon = line.find(':', pos);
    const size_t quote = line.find('"', pos);
    if (colon == std::string::npos || quote == std::string::npos)
      return true;
    std::string key = line.substr(pos, colon - pos);
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    std::string value;
    size_t i = quote + 1;
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        ++i;
        value += line[i] == 'n' ? '\n' : line[i];
      } else {
        value += line[i];
      }
    }
    if (i >= line.size())
      return false; /* unterminated string */
    fields[key] = value;
    pos = i + 1;
  }
}

std::vector<std::string> split_lines(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

/* "536 bytes (static)" -> 536 and "static". */
bool parse_frame(const std::string &text, uint64_t &bytes, std::string &kind)
{
  const size_t space = text.find(" bytes (");
  if (space == std::string::npos || space == 0 || text.back() != ')')
    return false;
  const std::string number = text.substr(0, space);
  if (number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  bytes = std::strtoull(number.c_str(), nullptr, 10);
  kind = text.substr(space + 8, text.size() - space - 9);
  return true;
}

/* With -fPIC a function calls itself, or a neighbour of its own file,
 * through a local alias of its global symbol ("<path>:f.localalias", titled
 * like any local symbol): the same code, so the same node "f". */
std::string without_alias(std::string title)
{
  const std::string alias = ".localalias";
  if (title.size() <= alias.size() || title.compare(title.size() - alias.size(), alias.size(), alias) != 0)
    return title;
  title.erase(title.size() - alias.size());
  const size_t colon = title.rfind(':');
  return colon == std::string::npos ? title : title.substr(colon + 1);
}

bool add_node(const std::map<std::string, std::string> &fields, call_graph &graph, std::string &error)
{
  const auto title = fields.find("title");
  const auto label = fields.find("label");
  if (title == fields.end() || label == fields.end()) {
    error = "node without title or label";
    return false;
  }
  graph_function &fn = graph[without_alias(title->second)];
  const std::vector<std::string> lines = split_lines(label->second);
  if (lines.size() < 3)
    return true; /* called here, defined elsewhere */
  uint64_t bytes = 0;
  std::string kind;
  if (!parse_frame(lines[2], bytes, kind)) {
    error = "unreadable frame size \"" + lines[2] + "\" for " + title->second;
    return false;
  }
  if (!fn.defined || bytes > fn.frame_bytes) {
    fn.frame_bytes = bytes;
    fn.frame_kind = kind;
    fn.declaration = lines[0];
    fn.location = lines[1];
  }
  fn.defined = true;
  return true;
}

}  // namespace

bool read_call_graph(std::istream &in, call_graph &graph, std::string &error)
{
  bool seen_header = false;
  for (std::string line; std::getline(in, line);) {
    std::map<std::string, std::string> fields;
    if (line.rfind("graph:", 0) == 0) {
      seen_header = true;
    } else if (line.rfind("node:", 0) == 0) {
      if (!quoted_fields(line, fields) || !add_node(fields, graph, error)) {
        if (error.empty())
          error = "malformed node line: " + line;
        return false;
      }
    } else if (line.rfind("edge:", 0) == 0) {
      if (!quoted_fields(line, fields) || !fields.count("sourcename") || !fields.count("targetname")) {
        error = "malformed edge line: " + line;
        return false;
      }
      const std::string target = without_alias(fields["targetname"]);
      graph[without_alias(fields["sourcename"])].callees.insert(target);
      graph[target];
    } else if (line != "}" && !line.empty()) {
      error = "unexpected line: " + line;
      return false;
    }
  }
  if (!seen_header) {
    error = "no \"graph:\" header";
    return false;
  }
  return true;
}

std::string plain_name(const std::string &title)
{
  /* Functions of internal linkage are titled "<source path>:<symbol>". */
  const size_t colon = title.rfind(':');
  const std::string symbol = colon == std::string::npos ? title : title.substr(colon + 1);
  /* Only "_Z" symbols are mangled; the demangler would read a C name such
   * as "a" as a type. */
  if (symbol.rfind("_Z", 0) != 0)
    return symbol;
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                    std::free);
  if (status != 0 || !demangled)
    return symbol;
  std::string full = demangled.get();
  /* The parameter list is the first parenthesis once the anonymous
   * namespace, which has its own, is taken off. */
  const std::string anonymous = "(anonymous namespace)::";
  for (size_t at; (at = full.find(anonymous)) != std::string::npos;)
    full.erase(at, anonymous.size());
  const size_t paren = full.find('(');
  if (paren == std::string::npos)
    return full;
  const size_t clone = full.find(" [clone ");
  return full.substr(0, paren) + (clone == std::string::npos ? "" : full.substr(clone));
}
