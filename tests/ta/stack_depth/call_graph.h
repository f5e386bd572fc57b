/*
 * call_graph.h - the call graphs GCC writes with -fcallgraph-info=su (one
 * VCG text file, <object>.ci, per translation unit), merged into one graph.
 *
 * A node whose label carries a frame size ("N bytes (static)") is defined in
 * the file that names it; a node without one is only called there (an
 * ellipse in VCG) and is defined elsewhere or not at all. Titles are the
 * symbols the compiler emitted: mangled names, prefixed with the source path
 * for functions of internal linkage, with clone suffixes (".part.0").
 */
#ifndef STACK_DEPTH_CALL_GRAPH_H
#define STACK_DEPTH_CALL_GRAPH_H

#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>

/* The placeholder GCC puts where a call goes through a pointer. */
inline constexpr const char indirect_call_title[] = "__indirect_call";

struct graph_function {
  bool defined = false;
  uint64_t frame_bytes = 0; /* valid when defined */
  std::string frame_kind;   /* "static", "dynamic", "dynamic,bounded" */
  std::string declaration;  /* the label's first line, for messages */
  std::string location;     /* file:line:column of the definition */
  std::set<std::string> callees;
};

using call_graph = std::map<std::string, graph_function>;

/* Adds the nodes and edges of one .ci text to graph. A function defined in
 * several files (an inline function kept out of line in each) keeps its
 * largest frame. Returns false and sets error on text that is not the
 * compiler's format; graph may then hold part of the file. */
bool read_call_graph(std::istream &in, call_graph &graph, std::string &error);

/* The name a reader knows a function by: the demangled title with its
 * parameters ("sm3_compress"), or the title itself for a C symbol; a clone
 * keeps its suffix ("sm2_kdf [clone .part.0]"). */
std::string plain_name(const std::string &title);

#endif /* STACK_DEPTH_CALL_GRAPH_H */
