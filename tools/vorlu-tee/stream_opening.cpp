#include "stream_opening.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include <tee_client_api.h>

#include "busy_wait.h"
#include "errors.h"
#include "tool_error.h"

namespace {

constexpr const char *wait_variable = "VORLU_TEE_BUSY_WAIT_MS";

// Between two attempts of a stream in a pipe. Each attempt opens a TEE
// context of its own (a stream init of the library), so they come less often
// than the library's own retries on one context, every 2 ms at most.
constexpr uint64_t pipe_attempt_pause_us = 10000;

constexpr const char *held_for_a_stream =
    "crypto_engine is busy: the program at the other end of the pipe holds it for a stream, and it serves one "
    "stream at a time; put a temporary file between the two commands instead of a pipe";

constexpr const char *held_all_along =
    "; another program held crypto_engine for the whole wait (it serves one stream at a time; "
    "VORLU_TEE_BUSY_WAIT_MS sets the wait in milliseconds)";

bool is_pipe(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Whether another open end of fd's pipe holds a lock: only a stream of this
// tool takes one.
bool other_end_marked(int fd) {
  if (!is_pipe(fd)) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

// Whether the pipe fd reads from has no room for another piece of 4096
// bytes (PIPE_BUF), so that a writer with more to write is blocked on it.
bool pipe_full(int fd) {
  int queued = 0;
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  return capacity > 0 && ::ioctl(fd, FIONREAD, &queued) == 0 && queued + PIPE_BUF > capacity;
}

// Whether waiting for crypto_engine is in vain: the reader of standard output
// holds it for a stream and waits for this program's output, or the writer
// of standard input holds it and cannot go on writing (it marks no pipe by
// the time it writes its last output).
bool held_across_the_pipe() {
  return other_end_marked(STDOUT_FILENO) || (other_end_marked(STDIN_FILENO) && pipe_full(STDIN_FILENO));
}

bool mark(int fd) { return is_pipe(fd) && ::flock(fd, LOCK_SH | LOCK_NB) == 0; }

// The library's lines on standard error, taken into a pipe of their own for
// one call (they are one line, far below a pipe's capacity; a write that
// would not fit is lost rather than block).
class HeldLines {
 public:
  HeldLines() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
      if (saved_ >= 0) ::close(saved_);
      saved_ = -1;
      ::close(ends[0]);
    } else {
      reader_ = ends[0];
    }
    ::close(ends[1]);
  }
  ~HeldLines() {
    restore();
    if (reader_ >= 0) ::close(reader_);
  }
  HeldLines(const HeldLines &) = delete;
  HeldLines &operator=(const HeldLines &) = delete;

  bool holding() const { return saved_ >= 0; }

  // Puts standard error back; with replay, writes the lines taken to it.
  void restore(bool replay = false) {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    char buf[512];
    for (ssize_t n; (n = ::read(reader_, buf, sizeof buf)) > 0;)
      if (replay && ::write(STDERR_FILENO, buf, static_cast<size_t>(n)) < 0) break;
  }

 private:
  int saved_ = -1;
  int reader_ = -1;
};

// open() with no waiting for a busy TA (the library's bound set to 0 for the
// call: the tool runs one thread, so its environment may change meanwhile):
// its result, the library's lines of a busy attempt dropped (the caller says
// more), any other result's lines written as usual. Nothing when standard
// error cannot be taken aside, and nothing is tried then.
std::optional<VT_Result> open_without_waiting(const std::function<VT_Result()> &open) {
  HeldLines lines;
  if (!lines.holding()) return std::nullopt;
  const char *given = std::getenv(wait_variable);
  const std::optional<std::string> saved = given ? std::optional<std::string>(given) : std::nullopt;
  ::setenv(wait_variable, "0", 1);
  const VT_Result r = open();
  if (saved)
    ::setenv(wait_variable, saved->c_str(), 1);
  else
    ::unsetenv(wait_variable);
  lines.restore(r != TEEC_ERROR_BUSY);
  return r;
}

// Waits for a busy TA within the library's bound (busy_wait.h), attempt by
// attempt, looking at the pipes between attempts: throws as soon as the TA is
// held across a pipe. The result of the last attempt; nothing when standard
// error cannot be taken aside, and then nothing was tried.
std::optional<VT_Result> open_watching_the_pipes(const std::function<VT_Result()> &open, const std::string &what) {
  const uint64_t bound_us = uint64_t{busy_wait_bound_ms()} * 1000;
  for (uint64_t spent_us = 0;;) {
    const std::optional<VT_Result> r = open_without_waiting(open);
    if (!r || *r != TEEC_ERROR_BUSY) return r;
    if (held_across_the_pipe()) throw ToolError(what + ": " + held_for_a_stream);
    if (spent_us >= bound_us) return r;
    const uint64_t pause = std::min(pipe_attempt_pause_us, bound_us - spent_us);
    busy_pause(pause);
    spent_us += pause;
  }
}

}  // namespace

void PipeMarks::take() {
  input_ = mark(STDIN_FILENO);
  output_ = mark(STDOUT_FILENO);
}

void PipeMarks::release() {
  if (input_) ::flock(STDIN_FILENO, LOCK_UN);
  if (output_) ::flock(STDOUT_FILENO, LOCK_UN);
  input_ = output_ = false;
}

void open_stream(const std::function<VT_Result()> &open, const std::string &what) {
  const bool in_a_pipe = is_pipe(STDIN_FILENO) || is_pipe(STDOUT_FILENO);
  const std::optional<VT_Result> watched = in_a_pipe ? open_watching_the_pipes(open, what) : std::nullopt;
  const VT_Result r = watched ? *watched : open();
  if (r != TEEC_ERROR_BUSY) return check_result(r, what);
  if (other_end_marked(STDIN_FILENO) || other_end_marked(STDOUT_FILENO))
    throw ToolError(what + ": " + held_for_a_stream);
  throw ToolError(what + ": " + describe_result(r, ResultSource::crypto) + held_all_along);
}
