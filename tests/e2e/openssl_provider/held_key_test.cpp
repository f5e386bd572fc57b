// A C++ program that uses a key it holds in the TEE through OpenSSL alone:
// loaded by URI with OSSL_STORE, signed with EVP_DigestSign under a chosen
// identifier, its public half compared with OpenSSL's own keys; OpenSSL's
// default provider verifies.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/store.h>

#include <string>
#include <vector>

#include "oracle.h"
#include "provider_fixture.h"
#include "vorlu_tee_client.h"

namespace {

constexpr char kPrefer[] = "?provider=vorlu_tee";

class HeldKey : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    defaults_ = OSSL_PROVIDER_load(libctx_, "default");
    ASSERT_NE(defaults_, nullptr);
  }
  void TearDown() override {
    OSSL_PROVIDER_unload(defaults_);
    ProviderTest::TearDown();
  }

  // The key the store gives for uri, or null.
  EVP_PKEY *load(const std::string &uri) {
    OSSL_STORE_CTX *store =
        OSSL_STORE_open_ex(uri.c_str(), libctx_, kPrefer, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (store == nullptr) return nullptr;
    EVP_PKEY *pkey = nullptr;
    while (pkey == nullptr && !OSSL_STORE_eof(store)) {
      OSSL_STORE_INFO *info = OSSL_STORE_load(store);
      if (info == nullptr) break;
      if (OSSL_STORE_INFO_get_type(info) == OSSL_STORE_INFO_PKEY) pkey = OSSL_STORE_INFO_get1_PKEY(info);
      OSSL_STORE_INFO_free(info);
    }
    OSSL_STORE_close(store);
    return pkey;
  }

  // r || s by EVP_DigestSign with the key under identifier id.
  std::vector<uint8_t> sign(EVP_PKEY *pkey, const std::vector<uint8_t> &msg, const std::string &id) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    std::vector<uint8_t> der(80), rs;
    size_t len = der.size();
    if (EVP_DigestSignInit_ex(md, &pctx, "SM3", libctx_, kPrefer, pkey, nullptr) == 1 &&
        EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()) == 1 &&
        EVP_DigestSign(md, der.data(), &len, msg.data(), msg.size()) == 1) {
      const unsigned char *p = der.data();
      ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len));
      rs.resize(64);
      if (sig == nullptr || BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs.data(), 32) != 32 ||
          BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs.data() + 32, 32) != 32)
        rs.clear();
      ECDSA_SIG_free(sig);
    }
    EVP_MD_CTX_free(md);
    return rs;
  }

  // An SM2 public key of the default provider.
  EVP_PKEY *default_provider_key(const uint8_t pub[64]) {
    uint8_t octets[65] = {0x04};
    std::copy(pub, pub + 64, octets + 1);
    char group[] = "SM2";
    OSSL_PARAM params[] = {OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                           OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_PUB_KEY, octets, sizeof octets), OSSL_PARAM_END};
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx_, "SM2", "provider=default");
    EVP_PKEY *pkey = nullptr;
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) != 1)
      pkey = nullptr;
    EVP_PKEY_CTX_free(ctx);
    return pkey;
  }

  OSSL_PROVIDER *defaults_ = nullptr;
};

TEST_F(HeldKey, SignsThroughOpensslUnderTheIdentifierAsked) {
  uint8_t pub[64];
  ASSERT_EQ(vorlu_tee_km_sm2_keygen(reinterpret_cast<const unsigned char *>("evp-signer"), pub), 0u);
  EVP_PKEY *pkey = load("vorlu-tee:key/evp-signer");
  ASSERT_NE(pkey, nullptr);
  EXPECT_TRUE(EVP_PKEY_is_a(pkey, "SM2"));
  EXPECT_EQ(EVP_PKEY_get_bits(pkey), 256);
  uint8_t octets[65];
  size_t len = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, octets, sizeof octets, &len), 1);
  EXPECT_EQ(std::vector<uint8_t>(octets + 1, octets + 65), std::vector<uint8_t>(pub, pub + 64));

  const std::vector<uint8_t> msg(20000, 0x5a);
  const std::string gmt = VORLU_TEE_SM2_DEFAULT_ID;
  for (const std::string &id : {std::string(), gmt}) {
    const std::vector<uint8_t> rs = sign(pkey, msg, id);
    ASSERT_EQ(rs.size(), 64u) << "id '" << id << "'";
    EXPECT_TRUE(openssl_sm2_verify_with_id(pub, msg, rs.data(), Bytes(id.begin(), id.end())));
    EXPECT_FALSE(openssl_sm2_verify_with_id(pub, msg, rs.data(), id.empty() ? Bytes(gmt.begin(), gmt.end()) : Bytes{}));
  }

  // The public half matches OpenSSL's key of the same point, not another's.
  EVP_PKEY *same = default_provider_key(pub);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(EVP_PKEY_eq(pkey, same), 1);
  uint8_t other[64];
  ASSERT_EQ(vorlu_tee_km_sm2_keygen(reinterpret_cast<const unsigned char *>("evp-other"), other), 0u);
  EVP_PKEY *different = default_provider_key(other);
  ASSERT_NE(different, nullptr);
  EXPECT_NE(EVP_PKEY_eq(pkey, different), 1);
  EVP_PKEY_free(different);
  EVP_PKEY_free(same);
  EVP_PKEY_free(pkey);
}

TEST_F(HeldKey, UrisThatNameNoKeyOfThisProgramLoadNothing) {
  EXPECT_EQ(load("vorlu-tee:key/never-made"), nullptr);
  EXPECT_EQ(load("vorlu-tee:key/"), nullptr);
  EXPECT_EQ(load("vorlu-tee:key/" + std::string(65, 'n')), nullptr);
  EXPECT_EQ(load("vorlu-tee:other/x"), nullptr);
  EVP_PKEY *made = load("vorlu-tee:new-key/made-by-uri");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(load("vorlu-tee:new-key/made-by-uri"), nullptr) << "a second new-key over a taken name";
  uint8_t pub[64];
  EXPECT_EQ(vorlu_tee_km_sm2_pubkey(reinterpret_cast<const unsigned char *>("made-by-uri"), pub), 0u);
  EVP_PKEY_free(made);
}

}  // namespace
