// What every storage TA answers, driven through its entry points in this
// process: content and info, identifiers at their bounds, malformed
// requests, the owner check, held keys, the limits from the environment.
// Built against each storage TA (ta_fixture.cpp for teesim's earlier one,
// gp_ta_fixture.cpp for the one on GP trusted storage).
#include <stdlib.h>

#include <cstring>
#include <string>

#include "ta_fixture.h"

TEST_F(StorageTa, StoredContentComesBackWithItsInfo) {
  const Bytes content = pattern(300, 1);
  ASSERT_EQ(store("note", content, 3, 5), TEE_SUCCESS);

  Request info = read_info("note");
  ASSERT_EQ(info.res, TEE_SUCCESS);
  uint32_t words[3];
  memcpy(words, info.p1.data(), sizeof words);
  EXPECT_EQ(words[0], 3u);
  EXPECT_EQ(words[1], 5u);
  EXPECT_EQ(words[2], 300u);
  EXPECT_EQ(info.status(), 0u);

  Request exact = fetch("note", 300);
  ASSERT_EQ(exact.res, TEE_SUCCESS);
  EXPECT_EQ(exact.p1, content);
  EXPECT_EQ(exact.p1_size(), 300u);

  // A larger buffer receives the content and learns its size.
  Request larger = fetch("note", 400);
  ASSERT_EQ(larger.res, TEE_SUCCESS);
  EXPECT_EQ(Bytes(larger.p1.begin(), larger.p1.begin() + 300), content);
  EXPECT_EQ(larger.p1_size(), 300u);

  Request short_buf = fetch("note", 299);
  EXPECT_EQ(short_buf.res, TEE_ERROR_SHORT_BUFFER);
  EXPECT_EQ(short_buf.p1_size(), 300u);
  EXPECT_EQ(short_buf.p1, Bytes(299, 0));
}

TEST_F(StorageTa, StoreNeverReplacesAndDeleteFreesTheName) {
  ASSERT_EQ(store("x", pattern(10, 1)), TEE_SUCCESS);
  EXPECT_EQ(store("x", pattern(20, 2)), TEE_ERROR_ACCESS_CONFLICT);
  EXPECT_EQ(fetch("x", 10).p1, pattern(10, 1));

  EXPECT_EQ(remove("x"), TEE_SUCCESS);
  EXPECT_EQ(read_info("x").res, TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(fetch("x", 10).res, TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(remove("x"), TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(store("x", pattern(20, 2)), TEE_SUCCESS);
  EXPECT_EQ(fetch("x", 20).p1, pattern(20, 2));
}

TEST_F(StorageTa, IdentifierLengthsAtTheBounds) {
  const std::string one = "a";
  const std::string max(64, 'm');
  for (const std::string &id : {one, max}) {
    ASSERT_EQ(store(id, pattern(5, 9)), TEE_SUCCESS) << id.size();
    EXPECT_EQ(fetch(id, 5).p1, pattern(5, 9));
  }
  // 65 characters do not fit a record.
  EXPECT_EQ(store(std::string(65, 'm'), pattern(5, 9)), TEE_ERROR_BAD_PARAMETERS);
}

// Requests that break the rules, each refused with nothing stored.
struct Malformed {
  const char *what;
  uint32_t command;
  uint32_t types;
  Bytes p0;
  size_t p1_size;
  size_t p2_size;
  TEE_Result expected;
};

TEST_F(StorageTa, MalformedRequestsAreRefused) {
  const Digest a = sm3_of_text(kClientPath);
  Bytes no_zero = id_record(a, "abc");
  no_zero.back() = 'd';
  Bytes zero_inside = id_record(a, "abcd");
  zero_inside[34] = 0;
  Bytes padded = id_record(a, "abc");
  padded.push_back(0);
  Bytes attr_padded = attr_record(0, 7, a, "abc");
  attr_padded.push_back(0);
  const Bytes empty_id = id_record(a, "");
  const Bytes ok_id = id_record(a, "abc");
  const Bytes ok_attr = attr_record(0, 7, a, "abc");
  const Malformed cases[] = {
      {"store types", 1, 0x2556, ok_attr, 4, 0, TEE_ERROR_BAD_PARAMETERS},
      {"store with P3 input", 1, 0x1555, ok_attr, 4, 0, TEE_ERROR_BAD_PARAMETERS},
      {"delete types", 2, 0x2065, ok_id, 12, 0, TEE_ERROR_BAD_PARAMETERS},
      {"fetch types", 3, 0x2055, ok_id, 4, 0, TEE_ERROR_BAD_PARAMETERS},
      {"sign types", 11, 0x2555, ok_id, 4, 64, TEE_ERROR_BAD_PARAMETERS},
      {"store attr 41 bytes", 1, kTypesStore, Bytes(ok_attr.begin(), ok_attr.begin() + 41), 4, 0,
       TEE_ERROR_BAD_PARAMETERS},
      {"store attr 106 bytes", 1, kTypesStore, attr_record(0, 7, a, std::string(65, 'z')), 4, 0,
       TEE_ERROR_BAD_PARAMETERS},
      {"store attr zero-padded", 1, kTypesStore, attr_padded, 4, 0, TEE_ERROR_BAD_PARAMETERS},
      {"store empty content", 1, kTypesStore, ok_attr, 0, 0, TEE_ERROR_BAD_PARAMETERS},
      {"store content 4097", 1, kTypesStore, ok_attr, 4097, 0, TEE_ERROR_EXCESS_DATA},
      {"store P2 not empty", 1, kTypesStore, ok_attr, 4, 1, TEE_ERROR_BAD_PARAMETERS},
      {"record 33 bytes (empty id)", 4, kTypesRead, empty_id, 12, 0, TEE_ERROR_BAD_PARAMETERS},
      {"record 98 bytes", 4, kTypesRead, id_record(a, std::string(65, 'z')), 12, 0, TEE_ERROR_BAD_PARAMETERS},
      {"no terminating zero", 4, kTypesRead, no_zero, 12, 0, TEE_ERROR_BAD_PARAMETERS},
      {"zero inside the identifier", 4, kTypesRead, zero_inside, 12, 0, TEE_ERROR_BAD_PARAMETERS},
      {"zero-padded record", 2, kTypesDelete, padded, 0, 0, TEE_ERROR_BAD_PARAMETERS},
      {"no record", 2, kTypesDelete, Bytes(), 0, 0, TEE_ERROR_BAD_PARAMETERS},
      {"read info 11 bytes", 4, kTypesRead, ok_id, 11, 0, TEE_ERROR_BAD_PARAMETERS},
      {"read info 13 bytes", 4, kTypesRead, ok_id, 13, 0, TEE_ERROR_BAD_PARAMETERS},
      {"keygen 63 bytes", 10, kTypesRead, ok_id, 63, 0, TEE_ERROR_BAD_PARAMETERS},
      {"sign empty message", 11, kTypesSign, ok_id, 0, 64, TEE_ERROR_BAD_PARAMETERS},
      {"sign signature 63", 11, kTypesSign, ok_id, 4, 63, TEE_ERROR_BAD_PARAMETERS},
      {"sign message over 1 MiB", 11, kTypesSign, ok_id, 1024 * 1024 + 1, 64, TEE_ERROR_EXCESS_DATA},
      {"verify signature 65", 12, kTypesVerify, ok_id, 4, 65, TEE_ERROR_BAD_PARAMETERS},
      {"unknown command", 5, kTypesRead, ok_id, 12, 0, TEE_ERROR_NOT_SUPPORTED},
  };
  for (const Malformed &c : cases) {
    Request r;
    r.types = c.types;
    r.p0 = c.p0;
    r.p1 = pattern(c.p1_size, 3);
    r.p2.assign(c.p2_size, 0);
    EXPECT_EQ(r.send(c.command), c.expected) << c.what;
  }
  EXPECT_EQ(read_info("abc").res, TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(read_info("abd").res, TEE_ERROR_ITEM_NOT_FOUND);
  Bytes pub;
  EXPECT_EQ(keygen("abc", &pub), TEE_SUCCESS) << "no key was made under the name by a refused request";
}

// A memory reference with a size but no buffer is refused as a bad
// parameter before any use, whichever parameter it is; the stored object and
// the held key stay as they were.
TEST_F(StorageTa, ReferencesWithASizeButNoBufferAreRefused) {
  ASSERT_EQ(store("abc", pattern(4, 5)), TEE_SUCCESS);
  Bytes pub;
  ASSERT_EQ(keygen("key", &pub), TEE_SUCCESS);
  const Bytes attr = attr_record(0, 7, auth_, "new");
  const Bytes object = id_record(auth_, "abc");
  const Bytes key = id_record(auth_, "key");
  struct Case {
    const char *what;
    uint32_t command, types;
    const Bytes &p0;
    uint32_t p1_size, p2_size;
    int missing;  // the parameter sent as {NULL, size}
  } const cases[] = {
      {"store record", 1, kTypesStore, attr, 4, 0, 0},
      {"store content", 1, kTypesStore, attr, 4, 0, 1},
      {"store P2", 1, kTypesStore, attr, 4, 8, 2},
      {"delete record", 2, kTypesDelete, object, 0, 0, 0},
      {"fetch record", 3, kTypesRead, object, 16, 0, 0},
      {"fetch output", 3, kTypesRead, object, 16, 0, 1},
      {"fetch output of the content's size", 3, kTypesRead, object, 4, 0, 1},
      {"read info output", 4, kTypesRead, object, 12, 0, 1},
      {"keygen output", 10, kTypesRead, id_record(auth_, "key2"), 64, 0, 1},
      {"sign message", 11, kTypesSign, key, 4, 64, 1},
      {"sign output", 11, kTypesSign, key, 4, 64, 2},
      {"verify message", 12, kTypesVerify, key, 4, 64, 1},
      {"verify signature", 12, kTypesVerify, key, 4, 64, 2},
  };
  for (const Case &c : cases) {
    Bytes p0 = c.p0, p1 = pattern(c.p1_size, 3), p2(c.p2_size, 0);
    uint8_t *bufs[3] = {p0.data(), p1.data(), p2.data()};
    const uint32_t sizes[3] = {static_cast<uint32_t>(p0.size()), c.p1_size, c.p2_size};
    TEE_Param params[TEE_NUM_PARAMS] = {};
    for (int i = 0; i < 3; ++i) {
      if (TEE_PARAM_TYPE_GET(c.types, i) == TEE_PARAM_TYPE_NONE) continue;
      params[i].memref.buffer = i == c.missing ? nullptr : bufs[i];
      params[i].memref.size = sizes[i];
    }
    EXPECT_EQ(TA_InvokeCommandEntryPoint(nullptr, c.command, c.types, params), TEE_ERROR_BAD_PARAMETERS) << c.what;
    EXPECT_EQ(params[c.missing].memref.size, sizes[c.missing]) << c.what;
  }
  EXPECT_EQ(fetch("abc", 4).p1, pattern(4, 5));
  EXPECT_EQ(read_info("new").res, TEE_ERROR_ITEM_NOT_FOUND);
  Bytes again;
  EXPECT_EQ(keygen("key2", &again), TEE_SUCCESS) << "no key was made by a refused request";
  EXPECT_EQ(sign("key", pattern(4, 1)).res, TEE_SUCCESS);
}

TEST_F(StorageTa, AuthDataMustBeTheConnectedClients) {
  ASSERT_EQ(store("mine", pattern(8, 4)), TEE_SUCCESS);
  const Digest other = sm3_of_text(kOtherPath);
  Request r;
  r.types = kTypesStore;
  r.p0 = attr_record(0, 7, other, "forged");
  r.p1 = pattern(8, 5);
  EXPECT_EQ(r.send(1), TEE_ERROR_ACCESS_DENIED);
  for (uint32_t command : {2u, 3u, 4u}) {
    Request q;
    q.types = command == 2 ? kTypesDelete : kTypesRead;
    q.p0 = id_record(other, "mine");
    if (command != 2) q.p1.assign(12, 0);
    EXPECT_EQ(q.send(command), TEE_ERROR_ACCESS_DENIED) << command;
  }
  EXPECT_EQ(fetch("mine", 8).p1, pattern(8, 4));
}

TEST_F(StorageTa, AnotherOwnersObjectsDoNotExist) {
  ASSERT_EQ(store("shared-name", pattern(16, 1)), TEE_SUCCESS);
  act_as(kOtherPath);
  EXPECT_EQ(read_info("shared-name").res, TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(remove("shared-name"), TEE_ERROR_ITEM_NOT_FOUND);
  ASSERT_EQ(store("shared-name", pattern(4, 2)), TEE_SUCCESS);
  act_as(kClientPath);
  EXPECT_EQ(fetch("shared-name", 16).p1, pattern(16, 1));
}

TEST_F(StorageTa, HeldKeySignsAndVerifies) {
  Bytes pub;
  ASSERT_EQ(keygen("signer", &pub), TEE_SUCCESS);
  ASSERT_EQ(pub.size(), 64u);
  for (size_t len : {size_t{1}, size_t{10000}, size_t{1024 * 1024}}) {
    const Bytes msg = pattern(len, 7);
    Request s = sign("signer", msg);
    ASSERT_EQ(s.res, TEE_SUCCESS) << len;
    EXPECT_TRUE(openssl_sm2_verify(pub.data(), msg, s.p2.data())) << len;
    Request v = verify("signer", msg, s.p2);
    EXPECT_EQ(v.res, TEE_SUCCESS);
    EXPECT_EQ(v.status(), 0u) << len;
    Bytes changed = msg;
    changed[len / 2] ^= 0x01;
    Request bad = verify("signer", changed, s.p2);
    EXPECT_EQ(bad.res, TEE_SUCCESS);
    EXPECT_EQ(bad.status(), 1u) << len;
  }
}

TEST_F(StorageTa, KeygenOverAnExistingKeyKeepsTheOldOne) {
  Bytes first;
  ASSERT_EQ(keygen("k", &first), TEE_SUCCESS);
  Bytes second;
  EXPECT_EQ(keygen("k", &second), TEE_ERROR_ACCESS_CONFLICT);
  EXPECT_EQ(second, Bytes(64, 0)) << "no public key handed out for a refused keygen";
  const Bytes msg = pattern(33, 2);
  Request s = sign("k", msg);
  ASSERT_EQ(s.res, TEE_SUCCESS);
  EXPECT_TRUE(openssl_sm2_verify(first.data(), msg, s.p2.data()));
}

TEST_F(StorageTa, KeysAndObjectsAreSeparateAndOwned) {
  ASSERT_EQ(store("name", pattern(8, 1)), TEE_SUCCESS);
  EXPECT_EQ(sign("name", pattern(8, 1)).res, TEE_ERROR_ITEM_NOT_FOUND);
  Bytes pub;
  ASSERT_EQ(keygen("name", &pub), TEE_SUCCESS);
  EXPECT_EQ(fetch("name", 8).p1, pattern(8, 1));
  act_as(kOtherPath);
  EXPECT_EQ(sign("name", pattern(8, 1)).res, TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(verify("name", pattern(8, 1), Bytes(64, 1)).res, TEE_ERROR_ITEM_NOT_FOUND);
}

class StorageTaSmallLimit : public StorageTa {
 protected:
  void SetUp() override {
    setenv("TEESIM_STORAGE_MAX_OBJECT", "100", 1);
    StorageTa::SetUp();
  }
  void TearDown() override {
    StorageTa::TearDown();
    unsetenv("TEESIM_STORAGE_MAX_OBJECT");
  }
};

TEST_F(StorageTaSmallLimit, EnvironmentLowersTheObjectLimit) {
  EXPECT_EQ(store("fits", pattern(100, 1)), TEE_SUCCESS);
  EXPECT_EQ(store("too-big", pattern(101, 1)), TEE_ERROR_EXCESS_DATA);
  EXPECT_EQ(read_info("too-big").res, TEE_ERROR_ITEM_NOT_FOUND);
}

// Per-owner limits from the environment: 3 records, 100 bytes of content.
class StorageTaOwnerLimits : public StorageTa {
 protected:
  void SetUp() override {
    setenv("TEESIM_STORAGE_OWNER_OBJECTS", "3", 1);
    setenv("TEESIM_STORAGE_OWNER_BYTES", "300", 1);
    StorageTa::SetUp();
  }
  void TearDown() override {
    StorageTa::TearDown();
    unsetenv("TEESIM_STORAGE_OWNER_OBJECTS");
    unsetenv("TEESIM_STORAGE_OWNER_BYTES");
  }
};

TEST_F(StorageTaOwnerLimits, RecordsOfOneOwnerAreCountedAndDeletingMakesRoom) {
  ASSERT_EQ(store("a", pattern(10, 1)), TEE_SUCCESS);
  Bytes pub;
  ASSERT_EQ(keygen("k", &pub), TEE_SUCCESS) << "a held key counts as a record";
  ASSERT_EQ(store("b", pattern(10, 2)), TEE_SUCCESS);
  EXPECT_EQ(store("c", pattern(10, 3)), TEE_ERROR_STORAGE_NO_SPACE);
  EXPECT_EQ(keygen("k2", &pub), TEE_ERROR_STORAGE_NO_SPACE);
  EXPECT_EQ(read_info("c").res, TEE_ERROR_ITEM_NOT_FOUND);
  act_as(kOtherPath);
  EXPECT_EQ(store("c", pattern(10, 3)), TEE_SUCCESS) << "another owner has limits of its own";
  act_as(kClientPath);
  ASSERT_EQ(remove("a"), TEE_SUCCESS);
  EXPECT_EQ(store("c", pattern(10, 3)), TEE_SUCCESS);
}

TEST_F(StorageTaOwnerLimits, ContentBytesOfOneOwnerAreBounded) {
  // The held key's 96 bytes count; 300 in all.
  Bytes pub;
  ASSERT_EQ(keygen("k", &pub), TEE_SUCCESS);
  ASSERT_EQ(store("a", pattern(150, 1)), TEE_SUCCESS);
  EXPECT_EQ(store("b", pattern(55, 2)), TEE_ERROR_STORAGE_NO_SPACE);
  EXPECT_EQ(store("b", pattern(54, 2)), TEE_SUCCESS) << "exactly at the limit";
  ASSERT_EQ(remove("a"), TEE_SUCCESS);
  EXPECT_EQ(store("c", pattern(150, 3)), TEE_SUCCESS);
}

// The store's own limits, over every owner: what one owner's limits are to
// its path, these are to all paths together, so that five hard links (or
// copies) of one program cannot hold five owners' worth. Each case sets an
// owner limit that 3 records reach and a store limit that 7 reach.
struct store_limit {
  const char *name;
  const char *owner_var, *owner_limit;
  const char *total_var, *total_limit;
  size_t content;
};
void PrintTo(const store_limit &c, std::ostream *os) { *os << c.name; }

class StorageTaStoreLimits : public StorageTa, public ::testing::WithParamInterface<store_limit> {
 protected:
  void SetUp() override {
    setenv(GetParam().owner_var, GetParam().owner_limit, 1);
    setenv(GetParam().total_var, GetParam().total_limit, 1);
    StorageTa::SetUp();
  }
  void TearDown() override {
    StorageTa::TearDown();
    unsetenv(GetParam().owner_var);
    unsetenv(GetParam().total_var);
  }
};

TEST_P(StorageTaStoreLimits, AllOwnersTogetherStayWithinTheStoreLimit) {
  const size_t size = GetParam().content;
  int stored = 0;
  for (int link = 1; link <= 5; ++link) {
    act_as("/opt/app/link-" + std::to_string(link));
    int own = 0;
    for (int i = 0; i < 4; ++i) {
      const TEE_Result res = store("object-" + std::to_string(i), pattern(size, static_cast<uint8_t>(i)));
      ASSERT_TRUE(res == TEE_SUCCESS || res == TEE_ERROR_STORAGE_NO_SPACE) << std::hex << res;
      own += res == TEE_SUCCESS ? 1 : 0;
    }
    EXPECT_LE(own, 3) << "the owner limit, link " << link;
    stored += own;
  }
  EXPECT_EQ(stored, 7);
  Bytes pub;
  EXPECT_EQ(keygen("key", &pub), TEE_ERROR_STORAGE_NO_SPACE) << "a held key counts in the store too";
  act_as("/opt/app/link-1");
  ASSERT_EQ(remove("object-0"), TEE_SUCCESS);
  act_as("/opt/app/link-5");
  EXPECT_EQ(store("object-0", pattern(size, 9)), TEE_SUCCESS) << "a deletion makes room for every owner";
  EXPECT_EQ(store("object-1", pattern(size, 9)), TEE_ERROR_STORAGE_NO_SPACE);
  restart();
  EXPECT_EQ(store("object-1", pattern(size, 9)), TEE_ERROR_STORAGE_NO_SPACE) << "the count survives a restart";
}

INSTANTIATE_TEST_SUITE_P(Limits, StorageTaStoreLimits,
                         ::testing::Values(store_limit{"Records", "TEESIM_STORAGE_OWNER_OBJECTS", "3",
                                                       "TEESIM_STORAGE_TOTAL_OBJECTS", "7", 10},
                                           store_limit{"Bytes", "TEESIM_STORAGE_OWNER_BYTES", "300",
                                                       "TEESIM_STORAGE_TOTAL_BYTES", "700", 100}),
                         [](const ::testing::TestParamInfo<store_limit> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(StorageTa, InvalidLimitInTheEnvironmentKeepsTheDefault) {
  for (const char *value : {"abc", "0", "-5", "99999999999", "12x"}) {
    setenv("TEESIM_STORAGE_MAX_OBJECT", value, 1);
    restart();
    EXPECT_EQ(store(std::string("at-") + value, pattern(4096, 1)), TEE_SUCCESS) << value;
    EXPECT_EQ(store(std::string("over-") + value, pattern(4097, 1)), TEE_ERROR_EXCESS_DATA) << value;
  }
  unsetenv("TEESIM_STORAGE_MAX_OBJECT");
}
