// What the storage TA on GP trusted storage adds to what every storage TA
// answers: the update command (13), the owner as the client identity with
// auth_data (a public login refused, a user login keyed by the user and the
// fingerprint it sends), records whose object no longer holds them, the
// delete of a held key (19) and the list of one's own records (20).
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "record_store.h"
#include "ta_fixture.h"
#include "teesim_ta_core.h"

namespace {

constexpr uint32_t kUpdate = 13;
constexpr uint32_t kKeyDelete = 19;
constexpr uint32_t kList = 20;

using Names = std::set<std::pair<int, std::string>>;  // (kind, identifier)

class GpStorageTa : public StorageTa {
 protected:
  Request update(const std::string &id, const Bytes &content, uint32_t type = 0, uint32_t perm = 7) {
    Request r;
    r.types = kTypesStore;
    r.p0 = attr_record(type, perm, auth_, id);
    r.p1 = content;
    r.send(kUpdate);
    return r;
  }

  // The client has the identity login/uuid_byte... from now on, sending
  // auth as its fingerprint.
  void identify_as(uint32_t login, uint8_t uuid_byte, const Digest &auth) {
    TEE_Identity id{login, {}};
    id.uuid.timeLow = uuid_byte;
    teesim_set_client_identity(&id);
    auth_ = auth;
  }

  Request key_delete(const std::string &id) {
    Request r;
    r.types = kTypesDelete;
    r.p0 = id_record(auth_, id);
    r.send(kKeyDelete);
    return r;
  }

  // Command 20 with a P1 of buf_size bytes (none for 0).
  Request list(size_t buf_size, const Digest *auth = nullptr) {
    Request r;
    r.types = kTypesRead;
    const Digest &a = auth != nullptr ? *auth : auth_;
    r.p0.assign(a.begin(), a.end());
    r.p1.assign(buf_size, 0);
    r.send(kList);
    return r;
  }

  // The names of a whole answer; ADD_FAILURE on an entry that does not fit.
  static Names names_of(const Request &r) {
    Names out;
    size_t at = 0;
    while (at < r.p1_size()) {
      if (at + 2 > r.p1_size() || at + 2 + r.p1[at + 1] > r.p1_size()) {
        ADD_FAILURE() << "an entry overruns the answer at " << at;
        break;
      }
      out.insert({r.p1[at], std::string(r.p1.begin() + at + 2, r.p1.begin() + at + 2 + r.p1[at + 1])});
      at += 2 + r.p1[at + 1];
    }
    return out;
  }

  // Overwrites the data of the object that holds this client's object id.
  void damage(const std::string &id, size_t offset) {
    TEE_Identity identity;
    ASSERT_EQ(TEE_GetPropertyAsIdentity(TEE_PROPSET_CURRENT_CLIENT, "gpd.client.identity", &identity), TEE_SUCCESS);
    request_id req{};
    memcpy(req.auth_data, auth_.data(), sizeof req.auth_data);
    memcpy(req.ident, id.data(), id.size());
    req.ident_len = static_cast<uint32_t>(id.size());
    record_owner owner;
    owner_from_identity(identity, req.auth_data, &owner);
    record_ref ref;
    record_ref_make(owner, RECORD_OBJECT, req, &ref);
    TEE_ObjectHandle h = TEE_HANDLE_NULL;
    ASSERT_EQ(TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, ref.object_id, sizeof ref.object_id,
                                       TEE_DATA_FLAG_ACCESS_WRITE, &h),
              TEE_SUCCESS);
    ASSERT_EQ(TEE_SeekObjectData(h, static_cast<intmax_t>(offset), TEE_DATA_SEEK_SET), TEE_SUCCESS);
    const uint8_t junk[1] = {0xA5};
    ASSERT_EQ(TEE_WriteObjectData(h, junk, sizeof junk), TEE_SUCCESS);
    TEE_CloseObject(h);
  }
};

TEST_F(GpStorageTa, UpdateReplacesContentTypeAndPermInOneStep) {
  ASSERT_EQ(store("doc", pattern(300, 1), 1, 7), TEE_SUCCESS);
  const Request u = update("doc", pattern(20, 2), 5, 6);
  ASSERT_EQ(u.res, TEE_SUCCESS);
  EXPECT_EQ(u.status(), 0u);
  EXPECT_EQ(fetch("doc", 20).p1, pattern(20, 2));
  const Request info = read_info("doc");
  const uint32_t *words = reinterpret_cast<const uint32_t *>(info.p1.data());
  EXPECT_EQ(words[0], 5u);
  EXPECT_EQ(words[1], 6u);
  EXPECT_EQ(words[2], 20u);
}

TEST_F(GpStorageTa, UpdateOfAnAbsentObjectStoresNothing) {
  EXPECT_EQ(update("nothing", pattern(8, 1)).res, TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(read_info("nothing").res, TEE_ERROR_ITEM_NOT_FOUND);
  Bytes pub;
  ASSERT_EQ(keygen("key-only", &pub), TEE_SUCCESS);
  EXPECT_EQ(update("key-only", pattern(8, 1)).res, TEE_ERROR_ITEM_NOT_FOUND) << "a key is no object";
}

TEST_F(GpStorageTa, UpdateIsValidatedAsStoreIs) {
  ASSERT_EQ(store("doc", pattern(10, 1)), TEE_SUCCESS);
  struct Case {
    const char *what;
    Bytes content;
    uint32_t types;
    TEE_Result expected;
  } const cases[] = {
      {"empty content", {}, kTypesStore, TEE_ERROR_BAD_PARAMETERS},
      {"over the object limit", pattern(4097, 1), kTypesStore, TEE_ERROR_EXCESS_DATA},
      {"another types word", pattern(4, 1), kTypesRead, TEE_ERROR_BAD_PARAMETERS},
  };
  for (const Case &c : cases) {
    Request r;
    r.types = c.types;
    r.p0 = attr_record(0, 7, auth_, "doc");
    r.p1 = c.content;
    if (c.types == kTypesRead) r.p1.resize(12);
    EXPECT_EQ(r.send(kUpdate), c.expected) << c.what;
    EXPECT_EQ(fetch("doc", 10).p1, pattern(10, 1)) << c.what;
  }
  Request forged;
  forged.types = kTypesStore;
  forged.p0 = attr_record(0, 7, sm3_of_text(kOtherPath), "doc");
  forged.p1 = pattern(4, 9);
  EXPECT_EQ(forged.send(kUpdate), TEE_ERROR_ACCESS_DENIED);
  EXPECT_EQ(fetch("doc", 10).p1, pattern(10, 1));
}

// Per-owner bytes: an update counts its new content in place of the old.
class GpStorageTaOwnerBytes : public GpStorageTa {
 protected:
  void SetUp() override {
    setenv("TEESIM_STORAGE_OWNER_BYTES", "300", 1);
    GpStorageTa::SetUp();
  }
  void TearDown() override {
    GpStorageTa::TearDown();
    unsetenv("TEESIM_STORAGE_OWNER_BYTES");
  }
};

TEST_F(GpStorageTaOwnerBytes, UpdateCountsTheNewContentInPlaceOfTheOld) {
  ASSERT_EQ(store("a", pattern(200, 1)), TEE_SUCCESS);
  ASSERT_EQ(store("b", pattern(100, 2)), TEE_SUCCESS);
  EXPECT_EQ(update("a", pattern(200, 3)).res, TEE_SUCCESS) << "the same size fits";
  EXPECT_EQ(update("a", pattern(201, 4)).res, TEE_ERROR_STORAGE_NO_SPACE);
  EXPECT_EQ(fetch("a", 200).p1, pattern(200, 3));
  EXPECT_EQ(update("b", pattern(50, 5)).res, TEE_SUCCESS);
  EXPECT_EQ(update("a", pattern(250, 6)).res, TEE_SUCCESS) << "room freed by a smaller update";
}

TEST_F(GpStorageTa, APublicLoginHasNoRecords) {
  ASSERT_EQ(store("doc", pattern(10, 1)), TEE_SUCCESS);
  identify_as(TEE_LOGIN_PUBLIC, 0, sm3_of_text(kClientPath));
  EXPECT_EQ(read_info("doc").res, TEE_ERROR_ACCESS_DENIED);
  EXPECT_EQ(store("other", pattern(10, 1)), TEE_ERROR_ACCESS_DENIED);
  Bytes pub;
  EXPECT_EQ(keygen("k", &pub), TEE_ERROR_ACCESS_DENIED);
}

// A user login, as a board's TEE driver gives it: any fingerprint is taken,
// and records are keyed by the user and the fingerprint together.
TEST_F(GpStorageTa, AUserLoginKeysRecordsByUserAndFingerprint) {
  const Digest app = sm3_of_text("/usr/bin/app"), tool = sm3_of_text("/usr/bin/tool");
  identify_as(TEE_LOGIN_USER, 1, app);
  ASSERT_EQ(store("doc", pattern(10, 1)), TEE_SUCCESS);
  identify_as(TEE_LOGIN_USER, 1, tool);
  EXPECT_EQ(read_info("doc").res, TEE_ERROR_ITEM_NOT_FOUND);
  ASSERT_EQ(store("doc", pattern(10, 2)), TEE_SUCCESS);
  identify_as(TEE_LOGIN_USER, 2, app);
  EXPECT_EQ(read_info("doc").res, TEE_ERROR_ITEM_NOT_FOUND) << "another user";
  identify_as(TEE_LOGIN_USER, 1, app);
  EXPECT_EQ(fetch("doc", 10).p1, pattern(10, 1));
}

// An object whose data no longer holds its record (a header or content
// changed) is corrupt, not absent; storing or updating the name replaces it.
TEST_F(GpStorageTa, ADamagedObjectIsCorruptAndCanBeReplaced) {
  for (size_t offset : {0u, 5u, 20u, 80u}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(store("victim", pattern(30, 1)), TEE_SUCCESS);
    ASSERT_EQ(store("intact", pattern(30, 2)), TEE_SUCCESS);
    damage("victim", offset);
    EXPECT_EQ(read_info("victim").res, TEE_ERROR_CORRUPT_OBJECT);
    EXPECT_EQ(fetch("victim", 30).res, TEE_ERROR_CORRUPT_OBJECT);
    EXPECT_EQ(fetch("intact", 30).p1, pattern(30, 2));
    if (offset % 2 == 0) {
      EXPECT_EQ(store("victim", pattern(30, 3)), TEE_SUCCESS);
    } else {
      EXPECT_EQ(update("victim", pattern(30, 3)).res, TEE_SUCCESS);
    }
    EXPECT_EQ(fetch("victim", 30).p1, pattern(30, 3));
    ASSERT_EQ(remove("victim"), TEE_SUCCESS);
    ASSERT_EQ(remove("intact"), TEE_SUCCESS);
  }
}

TEST_F(GpStorageTa, KeyDeleteRemovesTheKeyAndNothingElse) {
  Bytes pub;
  ASSERT_EQ(keygen("k", &pub), TEE_SUCCESS);
  ASSERT_EQ(store("k", pattern(10, 1)), TEE_SUCCESS);
  act_as(kOtherPath);
  EXPECT_EQ(key_delete("k").res, TEE_ERROR_ITEM_NOT_FOUND) << "another owner's key does not exist";
  act_as(kClientPath);
  EXPECT_EQ(sign("k", pattern(8, 1)).res, TEE_SUCCESS);
  EXPECT_EQ(key_delete("k").res, TEE_SUCCESS);
  EXPECT_EQ(sign("k", pattern(8, 1)).res, TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(fetch("k", 10).p1, pattern(10, 1)) << "the object of the same name stays";
  EXPECT_EQ(key_delete("k").res, TEE_ERROR_ITEM_NOT_FOUND);
  ASSERT_EQ(keygen("k", &pub), TEE_SUCCESS) << "the name is free again";
}

TEST_F(GpStorageTa, ListNamesTheOwnersRecordsOnly) {
  EXPECT_EQ(list(0).res, TEE_SUCCESS) << "nothing to list";
  EXPECT_EQ(list(0).p1_size(), 0u);
  ASSERT_EQ(store("alpha", pattern(10, 1)), TEE_SUCCESS);
  ASSERT_EQ(store(std::string(64, 'n'), pattern(10, 2)), TEE_SUCCESS);
  Bytes pub;
  ASSERT_EQ(keygen("alpha", &pub), TEE_SUCCESS);
  act_as(kOtherPath);
  ASSERT_EQ(store("theirs", pattern(10, 3)), TEE_SUCCESS);
  EXPECT_EQ(names_of(list(256)), (Names{{1, "theirs"}}));
  act_as(kClientPath);

  const Request sizing = list(0);
  EXPECT_EQ(sizing.res, TEE_ERROR_SHORT_BUFFER);
  const size_t needed = sizing.p1_size();
  EXPECT_EQ(needed, (2u + 5) + (2 + 64) + (2 + 5));
  EXPECT_EQ(list(needed - 1).res, TEE_ERROR_SHORT_BUFFER);
  EXPECT_EQ(list(needed - 1).p1_size(), needed);
  const Request whole = list(needed);
  ASSERT_EQ(whole.res, TEE_SUCCESS);
  EXPECT_EQ(names_of(whole), (Names{{1, "alpha"}, {1, std::string(64, 'n')}, {2, "alpha"}}));
  ASSERT_EQ(remove("alpha"), TEE_SUCCESS);
  EXPECT_EQ(names_of(list(needed)), (Names{{1, std::string(64, 'n')}, {2, "alpha"}}));
}

TEST_F(GpStorageTa, ListRefusesWhatIsNotTheCallersAuthData) {
  ASSERT_EQ(store("alpha", pattern(10, 1)), TEE_SUCCESS);
  const Digest forged = sm3_of_text(kOtherPath);
  EXPECT_EQ(list(64, &forged).res, TEE_ERROR_ACCESS_DENIED);
  Request long_p0 = list(64);
  long_p0.p0.push_back(0);
  EXPECT_EQ(long_p0.send(kList), TEE_ERROR_BAD_PARAMETERS);
  Request other_types = list(64);
  other_types.types = kTypesStore;
  EXPECT_EQ(other_types.send(kList), TEE_ERROR_BAD_PARAMETERS);
}

TEST_F(GpStorageTa, ListLeavesOutARecordItCannotRead) {
  ASSERT_EQ(store("victim", pattern(10, 1)), TEE_SUCCESS);
  ASSERT_EQ(store("intact", pattern(10, 2)), TEE_SUCCESS);
  damage("victim", 80);
  EXPECT_EQ(names_of(list(128)), (Names{{1, "intact"}}));
}

}  // namespace
