// options.h - teesimd's command line and its defaults.
#ifndef TEESIMD_OPTIONS_H
#define TEESIMD_OPTIONS_H

#include <stdint.h>

#include <string>

namespace teesimd {

struct options {
  std::string socket_path;      // --socket, else $TEESIM_SOCKET, $XDG_RUNTIME_DIR/teesim.sock, /tmp/teesim-<uid>.sock
  std::string ta_dir;           // --ta-dir, else $TEESIM_TA_DIR, else the TA directory of teesimd's installation
  std::string storage_dir;      // --storage-dir, else $XDG_DATA_HOME/teesim, $HOME/.local/share/teesim
  std::string log_path;         // --log; empty: standard error in the foreground, else a default file
  uint64_t log_max = 8u << 20;  // --log-max: the log file's bound in bytes; 0 for none
  int ta_trace_level = 4;       // --ta-trace-level: TA trace lines above it are dropped
  uint64_t owner_objects = 0;   // --owner-objects: records one program may keep in the storage TA; 0: its default
  uint64_t owner_bytes = 0;     // --owner-bytes: bytes of content one program may keep there; 0: its default
  int ta_timeout_ms = 30000;    // --ta-timeout: a TA's bound to create its instance and to answer a request; -1: none
  int stop_timeout_ms = 5000;   // --stop-timeout: how long a stopping daemon waits for its TAs before killing them
  int idle_timeout_ms = 60000;  // --idle-timeout: a connection without sessions quiet this long is closed; -1: never
  bool foreground = false;      // --foreground
  bool stop = false;            // --stop: stop the daemon on socket_path instead
};

enum class parse_outcome { run, help_shown, usage_error };

// Parses argv and fills the defaults. --help prints the help on stdout; a
// bad command line writes its reason on stderr.
parse_outcome parse_options(int argc, char **argv, options *out);

}  // namespace teesimd

#endif
