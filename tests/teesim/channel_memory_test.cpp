// The memory teesimd shares with each TA process and with each client that
// has an area: large requests travel through it intact, and it does not
// keep their pages afterwards.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace teesim_test;

// Resident kilobytes of each of the daemon's mappings of memory named name.
std::vector<long> channel_resident_kb(const std::string &name) {
  std::ifstream in("/proc/" + std::to_string(daemon_pid()) + "/smaps");
  std::vector<long> out;
  bool in_channel = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {  // a mapping's first line
      in_channel = line.find("memfd:" + name) != std::string::npos;
    } else if (in_channel && first == "Rss:") {
      long kb = 0;
      fields >> kb;
      out.push_back(kb);
    }
  }
  return out;
}

TEST(ChannelMemory, LargeRequestsArriveWholeAndGiveTheirPagesBack) {
  if (!may_look_into(daemon_pid())) GTEST_SKIP() << kNeedsToLookInside;
  session s(kMultiTa);
  ASSERT_TRUE(s.open());
  const size_t kSizes[] = {1u << 20, 300000, 1u << 20, 5};
  for (size_t size : kSizes) {
    std::vector<uint8_t> buf(size);
    for (size_t i = 0; i < size; ++i) buf[i] = static_cast<uint8_t>(i * 7 + size);
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = {buf.data(), buf.size()};
    ASSERT_EQ(s.invoke(ECHO_CMD_ECHO, &op), TEEC_SUCCESS) << size;
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += buf[i] != static_cast<uint8_t>(~(i * 7 + size));
    EXPECT_EQ(wrong, 0u) << "bytes not echoed inverted, " << size << "-byte memref";
  }
  // The first request went by the socket, the others by the area.
  for (const char *name : {"teesim-channel", "teesim-area"}) {
    std::vector<long> resident = channel_resident_kb(name);
    ASSERT_FALSE(resident.empty()) << "no mapping of " << name << " in the daemon";
    for (long kb : resident) EXPECT_LE(kb, 128) << name << " kept the pages of a large request";
  }
}

}  // namespace
