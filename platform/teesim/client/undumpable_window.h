// undumpable_window.h - keeps the process from being dumpable while libteec
// holds the descriptor of an area's memory.
//
// Another process of the same user may follow the /proc/<pid>/fd links of a
// dumpable process, make the memory behind one readable (it owns it) and
// open it (channel.h). A process that is not dumpable shows those links to
// nobody without CAP_SYS_PTRACE. So libteec receives an area's descriptors,
// maps the memory and closes its descriptor inside a window: the process is
// not dumpable from before the descriptor arrives until it is closed, and
// gets back what it had afterwards.
//
// Windows of several threads may overlap: the first one made undoes
// dumpability, the last one to end restores it. A process that was not
// dumpable by its user stays as it was. The window lasts a few system
// calls of this process: it starts once the frame carrying the descriptors
// has arrived.
#ifndef TEESIM_UNDUMPABLE_WINDOW_H
#define TEESIM_UNDUMPABLE_WINDOW_H

namespace teesim {

class undumpable_window {
 public:
  undumpable_window();
  ~undumpable_window();
  undumpable_window(const undumpable_window &) = delete;
  undumpable_window &operator=(const undumpable_window &) = delete;
};

}  // namespace teesim

#endif
