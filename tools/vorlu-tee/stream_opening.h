// How a stream of the tool gets crypto_engine. The TA serves one session at
// a time, and a stream keeps its session from init to end, so two streams
// joined by a pipe (`vorlu-tee sm4 encrypt ... | vorlu-tee sm3`) cannot both
// run: the one that waits for crypto_engine waits for a program that waits
// for it through the pipe.
//
// While a stream of the tool holds crypto_engine, it marks the pipes on its
// standard input and output with a shared flock(2) (PipeMarks). A stream
// whose standard input or output is a pipe waits for a busy crypto_engine
// within the library's bound, looking at its pipes between attempts (every
// 10 ms), and gives up at once, saying why, when the wait is in vain: the
// reader of its output holds such a mark (it holds the TA and waits for this
// program's output), or the writer of its input holds one and has filled the
// pipe (it cannot go on until this program reads). A writer that may still
// finish, its output fitting in the pipe, is waited for; a wait that fails
// while a mark is there names that cause too. Only the tool's line is written
// then, not the library's line of each attempt. Any other busy TA is waited
// for as the library documents.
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
