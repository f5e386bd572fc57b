// The earlier storage TA's store is carried into GP trusted storage the
// first time the storage TA starts on its storage directory: every object
// with its content, type and permission, every held key able to sign under
// the public key it had, each still its owner's alone; once, so that what
// the owner changes later stays changed; a record that cannot be opened is
// left behind without losing the others, and the import is tried again.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "earlier_store_writer.h"
#include "library_calls.h"
#include "oracle.h"
#include "private_daemon.h"
#include "raw_request.h"
#include "records.h"

namespace {

constexpr char kEarlierDir[] = "/d695037c-ac3d-4b47-aeeb-20ca766a2227";

// An SM2 key pair from OpenSSL: private key (32) | public key x || y (64).
Bytes openssl_key_pair() {
  EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  Bytes pair(96, 0);
  BIGNUM *priv = nullptr;
  uint8_t pub[65];
  size_t pub_len = 0;
  const bool ok = key != nullptr && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &priv) == 1 &&
                  BN_bn2binpad(priv, pair.data(), 32) == 32 &&
                  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &pub_len) == 1 &&
                  pub_len == 65;
  if (ok) std::copy(pub + 1, pub + 65, pair.begin() + 32);
  BN_clear_free(priv);
  EVP_PKEY_free(key);
  return ok ? pair : Bytes{};
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class EarlierStore : public testing::Test {
 protected:
  void SetUp() override {
    key_pair_ = openssl_key_pair();
    ASSERT_EQ(key_pair_.size(), 96u);
    const Digest mine = own_fingerprint();
    const Digest other = sm3_of_text("/opt/another/program");
    records_ = {
        {1, mine, "alpha", 0, 7, text("the first object"), false},
        {1, mine, "full", 0, 7, pattern(4096, 3), false},
        {1, mine, "typed", 0x11223344, 0x55, text("type and perm kept"), false},
        {2, mine, "signer", 0, 0, key_pair_, false},
        {1, other, "alpha", 0, 7, text("another program's object"), false},
        {1, mine, "beta", 0, 7, text("an object named like the key"), false},
        {2, mine, "beta", 0, 0, openssl_key_pair(), false},
    };
  }

  bool start() { return daemon_.start(); }
  std::string marker() const { return daemon_.storage_dir() + kEarlierDir + "/imported"; }

  PrivateDaemon daemon_;
  Bytes key_pair_;
  std::vector<EarlierRecord> records_;
};

TEST_F(EarlierStore, EveryObjectAndKeyIsCarriedOnce) {
  ASSERT_TRUE(write_earlier_store(daemon_.storage_dir(), records_));
  ASSERT_TRUE(start());

  EXPECT_EQ(fetch("alpha").content, text("the first object"));
  EXPECT_EQ(fetch("full").content, pattern(4096, 3));
  EXPECT_EQ(fetch("beta").content, text("an object named like the key"));
  Bytes info(12);
  ASSERT_EQ(raw_storage_request(4, 0x2065, id_record(own_fingerprint(), "typed"), &info).result, 0u);
  const uint32_t *words = reinterpret_cast<const uint32_t *>(info.data());
  EXPECT_EQ(words[0], 0x11223344u);
  EXPECT_EQ(words[1], 0x55u);
  EXPECT_EQ(words[2], 18u);

  // The held key signs under the public key it had; OpenSSL checks.
  const Bytes message = text("signed by a carried key");
  uint8_t sig[64];
  ASSERT_EQ(vorlu_tee_km_sm2_sign(uid("signer"), view(message), sig), 0u);
  EXPECT_TRUE(openssl_sm2_verify(key_pair_.data() + 32, message, sig));
  EXPECT_EQ(vorlu_tee_km_sm2_verify(uid("signer"), view(message), sig), 0u);
  EXPECT_TRUE(exists(marker()));

  // Once: what the owner changes afterwards is not undone by a restart.
  ASSERT_EQ(vorlu_tee_sos_delete(uid("alpha")), 0u);
  ASSERT_EQ(vorlu_tee_sos_update(uid("full"), view(text("replaced"))), 0u);
  daemon_.stop();
  ASSERT_TRUE(start());
  EXPECT_EQ(fetch("alpha").res, TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(fetch("full").content, text("replaced"));
  EXPECT_EQ(fetch("beta").content, text("an object named like the key"));
}

TEST_F(EarlierStore, AnotherOwnersRecordStaysItsOwn) {
  records_.erase(records_.begin());  // this program's "alpha"
  ASSERT_TRUE(write_earlier_store(daemon_.storage_dir(), records_));
  ASSERT_TRUE(start());
  EXPECT_EQ(fetch("alpha").res, TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(fetch("beta").content, text("an object named like the key"));
}

TEST_F(EarlierStore, ADamagedRecordIsLeftAndTheImportTriedAgain) {
  records_[0].damaged = true;
  ASSERT_TRUE(write_earlier_store(daemon_.storage_dir(), records_));
  ASSERT_TRUE(start());
  EXPECT_EQ(fetch("alpha").res, TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(fetch("full").content, pattern(4096, 3));
  EXPECT_FALSE(exists(marker()));
  EXPECT_NE(daemon_.log_text().find("a record of the earlier store fails authentication"), std::string::npos);

  // The next start carries nothing twice and still leaves the damaged one.
  ASSERT_EQ(vorlu_tee_sos_update(uid("full"), view(text("changed meanwhile"))), 0u);
  daemon_.stop();
  ASSERT_TRUE(start());
  EXPECT_EQ(fetch("full").content, text("changed meanwhile"));
  EXPECT_EQ(fetch("alpha").res, TEEC_ERROR_ITEM_NOT_FOUND);
}

TEST_F(EarlierStore, NoEarlierStoreNothingHappens) {
  ASSERT_TRUE(start());
  EXPECT_EQ(fetch("alpha").res, TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_FALSE(exists(daemon_.storage_dir() + kEarlierDir));
}

}  // namespace
