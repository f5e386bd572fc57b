// How a stream of the tool gets crypto_engine. The TA serves one session at
// a time, and a stream keeps its session from init to end, so two streams
// joined by a pipe (`vorlu-tee sm4 encrypt ... | vorlu-tee sm3`) cannot both
// run: the one that waits for crypto_engine waits for a program that waits
// for it through the pipe.
//
// While a stream of the tool holds crypto_engine, it marks the pipes on its
// standard input and output with a shared flock(2) (PipeMarks). A stream that
// finds crypto_engine busy while the reader of its standard output holds such
// a mark knows that this reader holds the TA for a stream and waits for this
// program's output: it says so at once rather than wait. A writer on its
// standard input that holds the TA may still finish (its output may fit in
// the pipe), so then the library's usual wait runs, and a wait that fails
// while the mark is still there names that cause. Any other busy TA is
// waited for as the library documents.
#pragma once

#include <functional>
#include <string>

#include "library.h"

// The shared locks of one stream on the pipes of standard input and output.
class PipeMarks {
 public:
  PipeMarks() = default;
  ~PipeMarks() { release(); }
  PipeMarks(const PipeMarks &) = delete;
  PipeMarks &operator=(const PipeMarks &) = delete;

  // Marks standard input and output where they are pipes; a pipe that
  // cannot be locked at once stays unmarked.
  void take();
  // Removes the marks. Called before the stream's session closes, so that a
  // mark always means that crypto_engine is held.
  void release();

 private:
  bool input_ = false;
  bool output_ = false;
};

// Runs open, a stream init of the library that returns its result, as
// described above; a failure throws ToolError "<what>: <reason>".
void open_stream(const std::function<VT_Result()> &open, const std::string &what);
