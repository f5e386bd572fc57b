/*
 * stack_depth.cpp - deepest frame chains over a merged call graph (see
 * stack_depth.h).
 */
#include "stack_depth.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

/* What a TA may call outside its own code: the runtime's TEE_* functions
 * and trace output, and the C memory and string functions the compiler
 * also emits calls to by itself (struct copies, zero fills). */
constexpr const char *runtime_prefixes[] = { "TEE_", "trace_" };
constexpr const char *c_library_functions[] = { "memcpy", "memmove", "memset", "memcmp", "strlen" };

bool is_runtime_function(const std::string &name, const depth_rules &rules)
{
  for (const char *prefix : runtime_prefixes)
    if (name.rfind(prefix, 0) == 0)
      return true;
  for (const std::string &prefix : rules.extra_runtime_prefixes)
    if (name.rfind(prefix, 0) == 0)
      return true;
  return std::find(std::begin(c_library_functions), std::end(c_library_functions), name) !=
         std::end(c_library_functions);
}

enum class visit_state { unseen, on_path, done };

class depth_walk {
public:
  depth_walk(const call_graph &graph, const depth_rules &rules, depth_report &report)
      : graph_(graph), rules_(rules), report_(report)
  {
  }

  /* The title of the one defined function called name, or "" after
   * reporting why there is none. */
  std::string resolve(const std::string &name)
  {
    std::string found;
    for (const auto &[title, fn] : graph_) {
      if (!fn.defined || plain_name(title) != name)
        continue;
      if (!found.empty()) {
        report_.errors.push_back("more than one function is called " + name);
        return "";
      }
      found = title;
    }
    if (found.empty())
      report_.errors.push_back("no call graph defines " + name);
    return found;
  }

  void set_dispatch(const std::string &dispatcher, std::vector<std::string> handlers)
  {
    dispatcher_ = dispatcher;
    handlers_ = std::move(handlers);
  }

  uint64_t depth(const std::string &title)
  {
    visit_state &state = state_[title];
    if (state == visit_state::done)
      return depth_[title];
    if (state == visit_state::on_path) {
      report_cycle(title);
      return 0;
    }
    state = visit_state::on_path;
    stack_.push_back(title);
    const uint64_t total = frame(title) + deepest_callee(title);
    stack_.pop_back();
    state = visit_state::done;
    depth_[title] = total;
    return total;
  }

  std::vector<path_frame> path(std::string title) const
  {
    std::vector<path_frame> frames;
    std::set<std::string> seen; /* a recursive graph has a cycle of deepest callees */
    while (!title.empty() && seen.insert(title).second) {
      const graph_function &fn = graph_.at(title);
      frames.push_back({ plain_name(title), fn.defined ? fn.location : "",
                         fn.defined ? fn.frame_bytes : rules_.external_allowance });
      const auto next = next_.find(title);
      title = next == next_.end() ? "" : next->second;
    }
    return frames;
  }

private:
  uint64_t frame(const std::string &title)
  {
    const graph_function &fn = graph_.at(title);
    if (!fn.defined) {
      if (!is_runtime_function(plain_name(title), rules_))
        report_.errors.push_back(plain_name(title) + " is called but no call graph defines it");
      return rules_.external_allowance;
    }
    /* "dynamic,bounded": GCC's number is then an upper bound (arguments
     * pushed for a call); a dynamic frame without a bound is an alloca or
     * a variable-length array. */
    if (fn.frame_kind != "static" && fn.frame_kind != "dynamic,bounded")
      report_.errors.push_back("the frame of " + plain_name(title) + " (" + fn.location + ") is " + fn.frame_kind +
                               ": its size is not known");
    return fn.frame_bytes;
  }

  uint64_t deepest_callee(const std::string &title)
  {
    std::vector<std::string> callees(graph_.at(title).callees.begin(), graph_.at(title).callees.end());
    if (title == dispatcher_)
      callees.insert(callees.end(), handlers_.begin(), handlers_.end());
    uint64_t deepest = 0;
    for (const std::string &callee : callees) {
      if (callee == indirect_call_title) {
        if (title != dispatcher_)
          report_.errors.push_back(plain_name(title) + " (" + graph_.at(title).location +
                                   ") calls through a pointer: the callee's depth is unknown");
        continue;
      }
      const uint64_t d = depth(callee);
      if (d > deepest || next_.find(title) == next_.end()) {
        deepest = std::max(deepest, d);
        next_[title] = callee;
      }
    }
    return deepest;
  }

  void report_cycle(const std::string &title)
  {
    std::string cycle;
    for (auto at = std::find(stack_.begin(), stack_.end(), title); at != stack_.end(); ++at)
      cycle += plain_name(*at) + " -> ";
    report_.errors.push_back("recursion: " + cycle + plain_name(title));
  }

  const call_graph &graph_;
  const depth_rules &rules_;
  depth_report &report_;
  std::string dispatcher_;
  std::vector<std::string> handlers_;
  std::map<std::string, visit_state> state_;
  std::map<std::string, uint64_t> depth_;
  std::map<std::string, std::string> next_; /* deepest callee */
  std::vector<std::string> stack_;
};

}  // namespace

depth_report analyse_stack_depth(const call_graph &graph, const depth_rules &rules)
{
  depth_report report;
  depth_walk walk(graph, rules, report);
  const std::string dispatcher = walk.resolve(rules.dispatcher);
  std::vector<std::string> handlers;
  for (const std::string &name : rules.dispatched) {
    const std::string title = walk.resolve(name);
    if (!title.empty())
      handlers.push_back(title);
  }
  walk.set_dispatch(dispatcher, handlers);
  for (const std::string &name : rules.roots) {
    const std::string title = walk.resolve(name);
    if (title.empty())
      continue;
    root_depth root{ name, walk.depth(title), walk.path(title) };
    report.roots.push_back(root);
  }
  return report;
}
