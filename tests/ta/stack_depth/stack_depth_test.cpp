/*
 * stack_depth_test.cpp - the reader and the walk of ta_stack_depth on small
 * graphs written in GCC's -fcallgraph-info format, each with a known depth
 * or a known fault.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "call_graph.h"
#include "stack_depth.h"

namespace {

std::string defined(const std::string &title, int bytes, const std::string &kind = "static")
{
  return "node: { title: \"" + title + "\" label: \"int " + title + "()\\nsrc.cpp:1:1\\n" + std::to_string(bytes) +
         " bytes (" + kind + ")\" }\n";
}

std::string called(const std::string &title)
{
  return "node: { title: \"" + title + "\" label: \"" + title + "()\\nother.h:1:1\" shape : ellipse }\n";
}

std::string edge(const std::string &from, const std::string &to)
{
  return "edge: { sourcename: \"" + from + "\" targetname: \"" + to + "\" label: \"src.cpp:2:3\" }\n";
}

call_graph read_files(const std::vector<std::string> &bodies)
{
  call_graph graph;
  for (const std::string &body : bodies) {
    std::istringstream in("graph: { title: \"src.cpp\"\n" + body + "}\n");
    std::string error;
    EXPECT_TRUE(read_call_graph(in, graph, error)) << error;
  }
  return graph;
}

depth_rules rules_for(const std::string &root)
{
  depth_rules rules;
  rules.roots = { root };
  rules.dispatcher = "dispatch";
  rules.external_allowance = 64;
  return rules;
}

std::vector<std::string> names(const root_depth &root)
{
  std::vector<std::string> out;
  for (const path_frame &frame : root.path)
    out.push_back(frame.name);
  return out;
}

/* The dispatcher itself is needed by every walk. */
const std::string dispatcher = defined("dispatch", 16);

TEST(StackDepthWalk, DeepestChainIsTheSumOfItsFrames)
{
  /* a -> b -> c is deeper than a -> d, though d's own frame is the largest. */
  const call_graph graph = read_files({ dispatcher + defined("a", 100) + defined("b", 200) + defined("c", 300) +
                                        defined("d", 450) + edge("a", "d") + edge("a", "b") + edge("b", "c") });
  const depth_report report = analyse_stack_depth(graph, rules_for("a"));
  ASSERT_TRUE(report.errors.empty()) << report.errors.front();
  ASSERT_EQ(report.roots.size(), 1u);
  EXPECT_EQ(report.roots[0].total, 600u);
  EXPECT_EQ(names(report.roots[0]), (std::vector<std::string>{ "a", "b", "c" }));
  EXPECT_EQ(report.roots[0].path[1].bytes, 200u);
  EXPECT_EQ(report.roots[0].path[1].location, "src.cpp:1:1");
}

TEST(StackDepthWalk, RuntimeCallsCountTheAllowance)
{
  const call_graph graph = read_files({ dispatcher + defined("a", 100) + called("TEE_MemMove") + called("memset") +
                                        edge("a", "TEE_MemMove") + edge("a", "memset") });
  const depth_report report = analyse_stack_depth(graph, rules_for("a"));
  ASSERT_TRUE(report.errors.empty()) << report.errors.front();
  EXPECT_EQ(report.roots[0].total, 164u);
  EXPECT_EQ(report.roots[0].path.back().location, "");
}

TEST(StackDepthWalk, SanitizerCallsAreRuntimeCallsOnlyWhenAllowed)
{
  const call_graph graph =
      read_files({ dispatcher + defined("a", 100) + called("__asan_report_load8") + edge("a", "__asan_report_load8") });
  depth_rules rules = rules_for("a");
  EXPECT_EQ(analyse_stack_depth(graph, rules).errors,
            std::vector<std::string>{ "__asan_report_load8 is called but no call graph defines it" });
  rules.extra_runtime_prefixes = { "__asan_" };
  const depth_report report = analyse_stack_depth(graph, rules);
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(report.roots[0].total, 164u);
}

TEST(StackDepthWalk, FunctionsDefinedInAnotherGraphAreFollowed)
{
  /* b is only called in the first file and defined in the second. */
  const call_graph graph =
      read_files({ dispatcher + defined("a", 100) + called("b") + edge("a", "b"), defined("b", 250) });
  const depth_report report = analyse_stack_depth(graph, rules_for("a"));
  ASSERT_TRUE(report.errors.empty()) << report.errors.front();
  EXPECT_EQ(report.roots[0].total, 350u);
}

TEST(StackDepthWalk, DispatchedHandlersHangBelowTheDispatcher)
{
  const call_graph graph =
      read_files({ dispatcher + called(indirect_call_title) + edge("dispatch", indirect_call_title) +
                   defined("h1", 100) + defined("x", 500) + edge("h1", "x") + defined("h2", 300) });
  depth_rules rules = rules_for("dispatch");
  rules.dispatched = { "h2", "h1" };
  const depth_report report = analyse_stack_depth(graph, rules);
  ASSERT_TRUE(report.errors.empty()) << report.errors.front();
  EXPECT_EQ(report.roots[0].total, 616u);
  EXPECT_EQ(names(report.roots[0]), (std::vector<std::string>{ "dispatch", "h1", "x" }));
}

TEST(StackDepthWalk, BoundedDynamicFramesCountTheirBound)
{
  const call_graph graph = read_files({ dispatcher + defined("a", 384, "dynamic,bounded") });
  const depth_report report = analyse_stack_depth(graph, rules_for("a"));
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(report.roots[0].total, 384u);
}

struct fault_case {
  const char *what;
  std::string graph;
  std::string error;
};

TEST(StackDepthWalk, FaultsAreErrors)
{
  const std::vector<fault_case> cases = {
    { "recursion",
      defined("a", 8) + defined("b", 8) + defined("c", 8) + edge("a", "b") + edge("b", "c") + edge("c", "b"),
      "recursion: b -> c -> b" },
    { "self call", defined("a", 8) + edge("a", "a"), "recursion: a -> a" },
    { "self call through the local alias",
      defined("a", 8) + called("src.cpp:a.localalias") + edge("a", "src.cpp:a.localalias"), "recursion: a -> a" },
    { "alloca", defined("a", 8) + defined("b", 32, "dynamic") + edge("a", "b"),
      "the frame of b (src.cpp:1:1) is dynamic: its size is not known" },
    { "indirect call outside the dispatcher",
      defined("a", 8) + called(indirect_call_title) + edge("a", indirect_call_title),
      "a (src.cpp:1:1) calls through a pointer: the callee's depth is unknown" },
    { "callee of no graph", defined("a", 8) + called("helper") + edge("a", "helper"),
      "helper is called but no call graph defines it" },
    { "root of no graph", defined("b", 8), "no call graph defines a" },
    { "two functions of one name", defined("a", 8) + defined("x.cpp:a", 8), "more than one function is called a" },
  };
  for (const fault_case &c : cases) {
    const depth_report report = analyse_stack_depth(read_files({ dispatcher + c.graph }), rules_for("a"));
    ASSERT_FALSE(report.errors.empty()) << c.what;
    EXPECT_EQ(report.errors.front(), c.error) << c.what;
  }
}

TEST(StackDepthWalk, AHandlerMissingFromTheGraphsIsAnError)
{
  depth_rules rules = rules_for("dispatch");
  rules.dispatched = { "do_gone" };
  const depth_report report = analyse_stack_depth(read_files({ dispatcher }), rules);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0], "no call graph defines do_gone");
}

TEST(CallGraphReader, RefusesTextThatIsNotACallGraph)
{
  const char *const texts[] = {
    "node: { title: \"a\" label: \"a\" }\n", /* no header */
    "graph: { title: \"x\"\nnode: { title: \"a\" label: \"int a()\\nx:1\\nmany bytes (static)\" }\n}\n",
    "graph: { title: \"x\"\nedge: { sourcename: \"a\" }\n}\n", /* no target */
    "graph: { title: \"x\"\nnode: { title: \"a\" label: \"unterminated }\n}\n",
    "graph: { title: \"x\"\nsomething else\n}\n",
  };
  for (const char *text : texts) {
    call_graph graph;
    std::istringstream in(text);
    std::string error;
    EXPECT_FALSE(read_call_graph(in, graph, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(CallGraphReader, PlainNamesOfCompilerSymbols)
{
  const struct {
    const char *title;
    const char *name;
  } cases[] = {
    { "_Z10sm3_digestPKhiPh", "sm3_digest" },
    { "/src/ta/sm2_encrypt.cpp:_Z7sm2_kdfPKhiPhi.part.0", "sm2_kdf [clone .part.0]" },
    { "/src/ta/x.cpp:_ZN12_GLOBAL__N_14stepEv", "step" },
    { "TA_CreateEntryPoint", "TA_CreateEntryPoint" },
    { "memcpy", "memcpy" },
  };
  for (const auto &c : cases)
    EXPECT_EQ(plain_name(c.title), c.name) << c.title;
}

}  // namespace
