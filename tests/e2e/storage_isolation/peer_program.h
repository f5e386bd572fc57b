// Running the second program of the isolation tests (storage_peer, at
// PEER_PATH) for one call.
#ifndef STORAGE_ISOLATION_PEER_PROGRAM_H
#define STORAGE_ISOLATION_PEER_PROGRAM_H

#include <cstdio>
#include <string>

// The peer's output for one call.
inline std::string peer(const std::string &args) {
  const std::string cmd = std::string(PEER_PATH) + " " + args;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "popen failed";
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

#endif
