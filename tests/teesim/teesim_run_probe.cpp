// Run under teesim-run by teesim_run_test: opens a session to the test TA
// and leaves it open, waits until the daemon also holds a process ready for
// the next one, writes what must be gone once teesim-run has ended (the
// socket, and the processes teesim-run started and their children), then
// exits with the status given.
//
//   teesim_run_probe OUTFILE STATUS

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "test_support.h"

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  auto *s = new teesim_test::session(teesim_test::kSingleTa);  // never closed
  if (!s->open()) return 3;
  using teesim_test::children_of;
  long daemon = teesim_test::daemon_pid();
  if (!teesim_test::wait_until([&] { return children_of(daemon).size() >= 2; })) return 4;
  std::ofstream out(argv[1]);
  out << "socket " << getenv("TEESIM_SOCKET") << "\n";
  for (long child : children_of(getppid())) {
    if (child == getpid()) continue;
    out << "pid " << child << "\n";
    for (long grandchild : children_of(child)) out << "pid " << grandchild << "\n";
  }
  out.close();
  _exit(atoi(argv[2]));
}
