// A storage TA instance in this process on a fresh storage directory, with
// helpers to send it requests as a given client.
#ifndef STORAGE_TA_FIXTURE_H
#define STORAGE_TA_FIXTURE_H

#include <gtest/gtest.h>
#include "tee_ta_api.h"

#include <string>

#include "records.h"

inline constexpr uint32_t kTypesStore = 0x2555;
inline constexpr uint32_t kTypesDelete = 0x2005;
inline constexpr uint32_t kTypesRead = 0x2065;
inline constexpr uint32_t kTypesSign = 0x2655;
inline constexpr uint32_t kTypesVerify = 0x2555;

// One request: the four parameters as the TA sees them, with buffers owned
// here. P3 is the status value.
struct Request {
  uint32_t types = 0;
  Bytes p0, p1, p2;
  TEE_Param params[TEE_NUM_PARAMS] = {};
  TEE_Result res = TEE_ERROR_GENERIC; /* of the last send */
  TEE_Result send(uint32_t command);
  uint32_t status() const { return params[3].value.a; }
  uint32_t p1_size() const { return params[1].memref.size; }
};

class StorageTa : public ::testing::Test {
 protected:
  static constexpr const char *kClientPath = "/usr/bin/app";
  static constexpr const char *kOtherPath = "/usr/bin/other";

  void SetUp() override;
  void TearDown() override;

  // Starts the instance again on the same directory.
  void restart();
  // Requests come from the program at path, with its fingerprint, from now on.
  void act_as(const std::string &path);

  std::string db_path() const;

  // The requests, sent with the current client's fingerprint.
  TEE_Result store(const std::string &id, const Bytes &content, uint32_t type = 0, uint32_t perm = 7);
  Request fetch(const std::string &id, size_t buf_size);
  Request read_info(const std::string &id);
  TEE_Result remove(const std::string &id);
  TEE_Result keygen(const std::string &id, Bytes *pub);
  Request sign(const std::string &id, const Bytes &msg);
  Request verify(const std::string &id, const Bytes &msg, const Bytes &sig);

  std::string dir_;
  Digest auth_{};
};

#endif
