#include "options.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "socket_path.h"

#ifndef TEESIM_TA_DIR_FROM_BINDIR
#error TEESIM_TA_DIR_FROM_BINDIR must give the installed TA directory relative to the bin directory
#endif

namespace teesimd {

namespace {

// A day: longer is no bound anyone means, and the milliseconds fit an int.
constexpr int kMaxTimeoutMs = 86400 * 1000;
// Below the 30 s `teesimd --stop` waits for the daemon to end.
constexpr int kMaxStopTimeoutMs = 20000;

const char kUsage[] =
    "usage: teesimd [options]\n"
    "  --socket PATH       socket to listen on (default: $TEESIM_SOCKET,\n"
    "                      else $XDG_RUNTIME_DIR/teesim.sock, else /tmp/teesim-<uid>.sock)\n"
    "  --ta-dir DIR        directory of <uuid>.ta binaries (default: $TEESIM_TA_DIR,\n"
    "                      else <directory of teesimd>/" TEESIM_TA_DIR_FROM_BINDIR
    ")\n"
    "  --storage-dir DIR   storage directory given to TAs (default: $XDG_DATA_HOME/teesim,\n"
    "                      else $HOME/.local/share/teesim)\n"
    "  --log FILE          log file; TA trace lines go there too (default: standard\n"
    "                      error in the foreground, else teesim.log beside the default socket)\n"
    "  --log-max BYTES     past this size the log file is renamed to FILE.1 and a new\n"
    "                      one begun (suffix K, M or G; 0: no bound; default 8M)\n"
    "  --ta-trace-level L  least important TA trace level kept: 1 error, 2 info,\n"
    "                      3 debug, 4 flow (default 4: all the TA was built with)\n"
    "  --owner-objects N   objects and held keys one program may keep in the storage TA\n"
    "                      (default 1024)\n"
    "  --owner-bytes BYTES bytes of content one program may keep there (suffix K, M\n"
    "                      or G; default 4M)\n"
    "  --ta-timeout TIME   how long a TA may take to create its instance, open a\n"
    "                      session, answer a command or close a session before it is\n"
    "                      killed and its sessions answer TEEC_ERROR_TARGET_DEAD\n"
    "                      (seconds, or suffix ms or s; 0: no bound, as for a TA in a\n"
    "                      debugger; default 30s)\n"
    "  --stop-timeout TIME how long a stopping daemon gives its TAs to finish and end\n"
    "                      their instances before it kills them (at most 20s, within\n"
    "                      what --stop waits; default 5s)\n"
    "  --idle-timeout TIME close a connection that holds no session and sends nothing\n"
    "                      for this long (seconds, or suffix ms or s; 0: never;\n"
    "                      default 60s)\n"
    "  --foreground        stay in the foreground\n"
    "  --stop              stop the daemon listening on the socket, then exit\n"
    "  --help              this text\n";

// A size with an optional K, M or G suffix (powers of 1024).
bool parse_size(const char *text, uint64_t *out) {
  if (*text < '0' || *text > '9') return false;  // strtoull would take " -1"
  char *end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(text, &end, 10);
  if (errno) return false;
  int shift = 0;
  if (*end == 'K') shift = 10;
  if (*end == 'M') shift = 20;
  if (*end == 'G') shift = 30;
  if (shift) ++end;
  if (*end || v > (UINT64_MAX >> shift)) return false;
  *out = static_cast<uint64_t>(v) << shift;
  return true;
}

// A duration in milliseconds: seconds, or a number with the suffix ms or s;
// at most max_ms.
bool parse_duration(const std::string &text, int max_ms, int *out_ms) {
  size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  std::string unit = text.substr(digits);
  if (digits == 0 || (unit != "" && unit != "s" && unit != "ms") || digits > 9) return false;
  long long v = std::stoll(text.substr(0, digits));
  long long ms = unit == "ms" ? v : v * 1000;
  if (ms > max_ms) return false;
  *out_ms = static_cast<int>(ms);
  return true;
}

// The value of a timeout option into *out_ms: a duration, 0 for none (-1).
// False, with a line on stderr, when it is not one.
bool parse_timeout(const char *option, const std::string &value, int *out_ms) {
  if (!parse_duration(value, kMaxTimeoutMs, out_ms)) {
    fprintf(stderr, "teesimd: %s needs a time (seconds, or suffix ms or s), not '%s'\n", option, value.c_str());
    return false;
  }
  if (*out_ms == 0) *out_ms = -1;
  return true;
}

// A trace level by number (1 to 4) or name.
bool parse_trace_level(const std::string &text, int *out) {
  static const char *const names[] = {"error", "info", "debug", "flow"};
  for (int level = 1; level <= 4; ++level)
    if (text == names[level - 1] || text == std::to_string(level)) {
      *out = level;
      return true;
    }
  return false;
}

std::string env_or(const char *name, const std::string &fallback) {
  const char *v = getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// The TA directory of the installation this teesimd belongs to, found from
// where the binary lies rather than where it was meant to be installed, so a
// tree installed under any prefix (or moved) finds its own TAs.
std::string installed_ta_dir() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path from_bin = TEESIM_TA_DIR_FROM_BINDIR;
  return (ec ? from_bin : (self.parent_path() / from_bin).lexically_normal()).string();
}

std::string default_storage_dir() {
  const char *data = getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/teesim";
  const char *home = getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share/teesim";
  return "/tmp/teesim-" + std::to_string(getuid()) + "-storage";
}

}  // namespace

parse_outcome parse_options(int argc, char **argv, options *out) {
  std::string value;  // of an option parsed below rather than stored as text
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string *target = nullptr;
    if (a == "--help") {
      fputs(kUsage, stdout);
      return parse_outcome::help_shown;
    } else if (a == "--foreground") {
      out->foreground = true;
      continue;
    } else if (a == "--stop") {
      out->stop = true;
      continue;
    } else if (a == "--socket") {
      target = &out->socket_path;
    } else if (a == "--ta-dir") {
      target = &out->ta_dir;
    } else if (a == "--storage-dir") {
      target = &out->storage_dir;
    } else if (a == "--log") {
      target = &out->log_path;
    } else if (a == "--log-max" || a == "--ta-trace-level" || a == "--owner-objects" || a == "--owner-bytes" ||
               a == "--ta-timeout" || a == "--stop-timeout" || a == "--idle-timeout") {
      target = &value;
    } else {
      fprintf(stderr, "teesimd: unknown option '%s'\n%s", argv[i], kUsage);
      return parse_outcome::usage_error;
    }
    if (i + 1 >= argc || !*argv[i + 1]) {
      fprintf(stderr, "teesimd: %s needs a value\n", argv[i]);
      return parse_outcome::usage_error;
    }
    *target = argv[++i];
    if (a == "--log-max" && !parse_size(value.c_str(), &out->log_max)) {
      fprintf(stderr, "teesimd: --log-max needs a size in bytes (suffix K, M or G), not '%s'\n", value.c_str());
      return parse_outcome::usage_error;
    }
    if (a == "--owner-objects" && (value.find_first_not_of("0123456789") != std::string::npos ||
                                   !parse_size(value.c_str(), &out->owner_objects) || out->owner_objects == 0)) {
      fprintf(stderr, "teesimd: --owner-objects needs a number above 0, not '%s'\n", value.c_str());
      return parse_outcome::usage_error;
    }
    if (a == "--owner-bytes" && (!parse_size(value.c_str(), &out->owner_bytes) || out->owner_bytes == 0)) {
      fprintf(stderr, "teesimd: --owner-bytes needs a size above 0 (suffix K, M or G), not '%s'\n", value.c_str());
      return parse_outcome::usage_error;
    }
    if (a == "--ta-timeout" && !parse_timeout(a.c_str(), value, &out->ta_timeout_ms)) return parse_outcome::usage_error;
    if (a == "--idle-timeout" && !parse_timeout(a.c_str(), value, &out->idle_timeout_ms))
      return parse_outcome::usage_error;
    if (a == "--stop-timeout" && !parse_duration(value, kMaxStopTimeoutMs, &out->stop_timeout_ms)) {
      fprintf(stderr, "teesimd: --stop-timeout needs a time of at most 20s (seconds, or suffix ms or s), not '%s'\n",
              value.c_str());
      return parse_outcome::usage_error;
    }
    if (a == "--ta-trace-level" && !parse_trace_level(value, &out->ta_trace_level)) {
      fprintf(stderr, "teesimd: --ta-trace-level needs 1 to 4 or error, info, debug, flow, not '%s'\n", value.c_str());
      return parse_outcome::usage_error;
    }
  }
  if (out->socket_path.empty()) {
    char path[108];
    if (!teesim::default_socket_path(path, sizeof path)) {
      fputs("teesimd: the default socket path is too long\n", stderr);
      return parse_outcome::usage_error;
    }
    out->socket_path = path;
  }
  if (out->ta_dir.empty()) out->ta_dir = env_or("TEESIM_TA_DIR", installed_ta_dir());
  if (out->storage_dir.empty()) out->storage_dir = default_storage_dir();
  if (out->log_path.empty() && !out->foreground) {
    std::string dir = out->socket_path.substr(0, out->socket_path.rfind('/') + 1);
    out->log_path = (dir.empty() ? std::string("./") : dir) + "teesim.log";
  }
  return parse_outcome::run;
}

}  // namespace teesimd
