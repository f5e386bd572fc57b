#include "partial_files.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "tool_error.h"

namespace {

// The handler may only touch what is async-signal-safe: fixed buffers, a
// flag per slot, unlink, signal and raise.
constexpr size_t slot_count = 4;
constexpr size_t path_capacity = 4096;
char slot_paths[slot_count][path_capacity];
volatile sig_atomic_t slot_used[slot_count];

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_signal(int sig) {
  for (size_t i = 0; i < slot_count; ++i)
    if (slot_used[i]) ::unlink(slot_paths[i]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Blocks the cleanup signals while a slot changes, so that the handler
// never sees a half-written path.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

void install_partial_file_cleanup() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : cleanup_signals) {
    struct sigaction old {};
    // A signal the tool was started with ignored (nohup) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

int make_partial_file(std::string &path_template) {
  if (path_template.size() >= path_capacity)
    throw ToolError("cannot write '" + path_template + "': the path is too long");
  SignalsBlocked blocked;
  size_t slot = 0;
  while (slot < slot_count && slot_used[slot]) ++slot;
  if (slot == slot_count) throw ToolError("cannot write '" + path_template + "': too many outputs at once");
  int fd = ::mkstemp(path_template.data());
  if (fd < 0) return -1;
  std::memcpy(slot_paths[slot], path_template.c_str(), path_template.size() + 1);
  slot_used[slot] = 1;
  return fd;
}

void forget_partial_file(const std::string &path) {
  SignalsBlocked blocked;
  for (size_t i = 0; i < slot_count; ++i)
    if (slot_used[i] && path == slot_paths[i]) {
      slot_used[i] = 0;
      return;
    }
}
