// Objects and keys belong to the program that made them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "peer_program.h"
#include "raw_request.h"
#include "library_calls.h"
#include "vorlu_tee_client.h"

namespace {

VORLU_TEE_DATA view(const std::string &s) {
  return VORLU_TEE_DATA{reinterpret_cast<uint8_t *>(const_cast<char *>(s.data())), static_cast<uint32_t>(s.size())};
}

std::string fetch_text(const std::string &id) {
  VORLU_TEE_DATA out{nullptr, 0};
  const VT_Result res = vorlu_tee_sos_fetch(uid(id), &out);
  std::string text = res == 0 ? std::string(reinterpret_cast<char *>(out.dptr), out.dsize) : "failed";
  free(out.dptr);
  return text;
}

// "E/TA: check_owner:<line> auth_data does not match the connected client"
bool is_owner_refusal(const std::string &line) {
  const std::string head = "E/TA: check_owner:";
  const std::string tail = " auth_data does not match the connected client";
  if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  return number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

TEST(StorageIsolation, AnotherProgramCannotReachTheObject) {
  ASSERT_EQ(vorlu_tee_sos_store(uid("private"), view("first program's data")), 0u);
  EXPECT_EQ(peer("fetch private"), "0xffff0008\n");
  EXPECT_EQ(peer("update private replaced"), "0xffff0008\n");
  EXPECT_EQ(peer("delete private"), "0xffff0008\n");
  EXPECT_EQ(fetch_text("private"), "first program's data");

  // The same name is the peer's own object, apart from ours.
  EXPECT_EQ(peer("store private peer-data"), "0x00000000\n");
  EXPECT_EQ(peer("fetch private"), "0x00000000\npeer-data\n");
  EXPECT_EQ(fetch_text("private"), "first program's data");
}

TEST(StorageIsolation, AnotherProgramCannotUseTheKey) {
  uint8_t pub[64];
  ASSERT_EQ(vorlu_tee_km_sm2_keygen(uid("my-key"), pub), 0u);
  EXPECT_EQ(peer("sign my-key"), "0xffff0008\n");
}

TEST(StorageIsolation, ForgedAuthDataIsRefused) {
  ASSERT_EQ(vorlu_tee_sos_store(uid("target"), view("kept")), 0u);
  // The peer's fingerprint, sent from this program's connection.
  const Digest forged = sm3_of_text(PEER_PATH);
  Bytes info(12);
  EXPECT_EQ(raw_storage_request(4, 0x2065, id_record(forged, "target"), &info).result, TEEC_ERROR_ACCESS_DENIED);
  EXPECT_EQ(raw_storage_request(2, 0x2005, id_record(forged, "target")).result, TEEC_ERROR_ACCESS_DENIED);
  Bytes content = pattern(4, 1);
  Bytes empty;
  EXPECT_EQ(raw_storage_request(1, 0x2555, attr_record(0, 7, forged, "forged"), &content, &empty).result,
            TEEC_ERROR_ACCESS_DENIED);
  Bytes pub(64);
  EXPECT_EQ(raw_storage_request(10, 0x2065, id_record(forged, "forged-key"), &pub).result, TEEC_ERROR_ACCESS_DENIED);
  EXPECT_EQ(fetch_text("target"), "kept");

  // This program's own fingerprint, computed by OpenSSL, is accepted.
  Bytes info2(12);
  EXPECT_EQ(raw_storage_request(4, 0x2065, id_record(own_fingerprint(), "target"), &info2).result, TEEC_SUCCESS);

  const char *log = getenv("TEESIM_LOG");
  ASSERT_NE(log, nullptr);
  FILE *f = fopen(log, "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  // One refusal line per forged request (no other test here forges).
  std::istringstream lines(text);
  int refusals = 0;
  for (std::string line; std::getline(lines, line);) refusals += is_owner_refusal(line) ? 1 : 0;
  EXPECT_EQ(refusals, 4);
}
