// object_versions.h - the contents the kill tests of trusted storage write:
// version v of an object is size bytes, v in its first four bytes and a
// letter that changes with v in the rest, so that a mixture of two versions
// or a cut one is told from a whole one.
#ifndef TEESIM_OBJECT_VERSIONS_H
#define TEESIM_OBJECT_VERSIONS_H

#include <stdint.h>
#include <string.h>

#include <string>

inline std::string object_version(uint32_t v, size_t size) {
  std::string data(size, static_cast<char>('a' + v % 26));
  memcpy(&data[0], &v, sizeof v);
  return data;
}

// The version data claims to be (its first four bytes); 0 when shorter.
inline uint32_t object_version_of(const std::string &data) {
  uint32_t v = 0;
  if (data.size() >= sizeof v) memcpy(&v, data.data(), sizeof v);
  return v;
}

#endif
