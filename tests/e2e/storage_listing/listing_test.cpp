// vorlu_tee_storage_list names the calling program's objects and held keys
// and nothing else; vorlu_tee_km_delete deletes a held key and leaves the
// object of the same name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "library_calls.h"
#include "peer_program.h"
#include "records.h"
#include "vorlu_tee_client.h"

namespace {

using Names = std::set<std::pair<int, std::string>>;

Names listed() {
  VORLU_TEE_DATA list{nullptr, 0};
  EXPECT_EQ(vorlu_tee_storage_list(&list), 0u);
  Names names;
  for (uint32_t at = 0; at < list.dsize;) {
    const uint32_t len = list.dptr[at + 1];
    names.insert({list.dptr[at], std::string(reinterpret_cast<char *>(list.dptr) + at + 2, len)});
    at += 2 + len;
  }
  free(list.dptr);
  return names;
}

TEST(StorageListing, NamesTheProgramsObjectsAndKeys) {
  VORLU_TEE_DATA empty{reinterpret_cast<uint8_t *>(1), 7};
  ASSERT_EQ(vorlu_tee_storage_list(&empty), 0u);
  EXPECT_EQ(empty.dptr, nullptr);
  EXPECT_EQ(empty.dsize, 0u);

  ASSERT_EQ(vorlu_tee_sos_store(uid("notes"), view(pattern(40, 1))), 0u);
  ASSERT_EQ(vorlu_tee_sos_store(uid(std::string(64, 'x')), view(pattern(4, 2))), 0u);
  uint8_t pub[64];
  ASSERT_EQ(vorlu_tee_km_sm2_keygen(uid("signing"), pub), 0u);
  EXPECT_EQ(listed(), (Names{{VORLU_TEE_LIST_OBJECT, "notes"},
                             {VORLU_TEE_LIST_OBJECT, std::string(64, 'x')},
                             {VORLU_TEE_LIST_KEY, "signing"}}));
  ASSERT_EQ(vorlu_tee_sos_delete(uid("notes")), 0u);
  EXPECT_EQ(listed(), (Names{{VORLU_TEE_LIST_OBJECT, std::string(64, 'x')}, {VORLU_TEE_LIST_KEY, "signing"}}));
  EXPECT_EQ(vorlu_tee_storage_list(nullptr), static_cast<VT_Result>(VT_ERR_BAD_PARAM));
}

TEST(StorageListing, KeyDeleteLeavesTheObjectOfTheSameName) {
  uint8_t pub[64];
  ASSERT_EQ(vorlu_tee_km_sm2_keygen(uid("pair"), pub), 0u);
  ASSERT_EQ(vorlu_tee_sos_store(uid("pair"), view(pattern(8, 3))), 0u);
  const Bytes msg = pattern(20, 4);
  uint8_t sig[64];
  ASSERT_EQ(vorlu_tee_km_sm2_sign(uid("pair"), view(msg), sig), 0u);
  EXPECT_EQ(vorlu_tee_km_delete(uid("pair")), 0u);
  EXPECT_EQ(vorlu_tee_km_sm2_sign(uid("pair"), view(msg), sig), TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(vorlu_tee_km_delete(uid("pair")), TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(fetch("pair").content, pattern(8, 3));
  EXPECT_EQ(vorlu_tee_km_delete(nullptr), static_cast<VT_Result>(VT_ERR_BAD_PARAM));
  EXPECT_EQ(vorlu_tee_km_delete(uid("")), static_cast<VT_Result>(VT_ERR_BAD_PARAM));
}

// A second program (storage_peer, another path and so another owner)
// lists only its own records, and this program's listing never shows the
// peer's, even under a name both use.
TEST(StorageListing, AnotherProgramsRecordsNeverShow) {
  uint8_t pub[64];
  ASSERT_EQ(vorlu_tee_km_sm2_keygen(uid("both-use"), pub), 0u);
  ASSERT_EQ(vorlu_tee_sos_store(uid("mine-only"), view(pattern(6, 5))), 0u);
  const Names before = listed();
  ASSERT_EQ(peer("list -"), "0x00000000\n") << "the peer starts with nothing";

  ASSERT_EQ(peer("keygen both-use"), "0x00000000\n");
  ASSERT_EQ(peer("store peer-object text"), "0x00000000\n");
  EXPECT_EQ(peer("list -"), "0x00000000\n1 peer-object\n2 both-use\n");
  EXPECT_EQ(listed(), before);
  EXPECT_EQ(before.count({VORLU_TEE_LIST_KEY, "both-use"}), 1u);
  EXPECT_EQ(before.count({VORLU_TEE_LIST_OBJECT, "peer-object"}), 0u);

  // Deleting this program's key leaves the peer's key of the same name.
  ASSERT_EQ(vorlu_tee_km_delete(uid("both-use")), 0u);
  EXPECT_EQ(peer("list -"), "0x00000000\n1 peer-object\n2 both-use\n");
  EXPECT_EQ(peer("sign both-use"), "0x00000000\n");
}

}  // namespace
