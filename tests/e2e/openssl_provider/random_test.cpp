// The provider's random generator with a TEE: through EVP_RAND, as a
// library context's generator and seed source, and from the openssl command
// with the configuration file the provider installs.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string.h>

#include <set>
#include <vector>

#include "provider_fixture.h"

namespace {

class TeeRandom : public ProviderTest {};

// Every byte value in a draw of this size: a draw of the TEE's bytes misses
// one with probability about 256 * e^-39.
bool has_every_byte_value(const std::vector<unsigned char> &bytes) {
  return std::set<unsigned char>(bytes.begin(), bytes.end()).size() == 256;
}

TEST_F(TeeRandom, DrawsLargerThanOneTeeCallAreFreshInEveryPiece) {
  EVP_RAND *rand = EVP_RAND_fetch(libctx_, "VORLU-TEE-RAND", nullptr);
  ASSERT_NE(rand, nullptr);
  EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_RAND_get0_provider(rand)), "vorlu_tee");
  EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(rand, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(EVP_RAND_get_state(ctx), EVP_RAND_STATE_UNINITIALISED);
  unsigned char one[16];
  EXPECT_EQ(EVP_RAND_generate(ctx, one, sizeof one, 0, 0, nullptr, 0), 0) << "drew before instantiation";

  ASSERT_EQ(EVP_RAND_instantiate(ctx, 256, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(EVP_RAND_get_state(ctx), EVP_RAND_STATE_READY);
  EXPECT_EQ(EVP_RAND_get_strength(ctx), 256u);
  size_t max_request = 0;
  OSSL_PARAM params[] = {OSSL_PARAM_size_t(OSSL_RAND_PARAM_MAX_REQUEST, &max_request), OSSL_PARAM_END};
  ASSERT_EQ(EVP_RAND_CTX_get_params(ctx, params), 1);
  EXPECT_EQ(max_request, 4096u);

  // 3 x 4096 + 100: four calls to the TEE, none of which may repeat another.
  std::vector<unsigned char> a(3 * 4096 + 100), b(a.size());
  ASSERT_EQ(EVP_RAND_generate(ctx, a.data(), a.size(), 256, 0, nullptr, 0), 1);
  ASSERT_EQ(EVP_RAND_generate(ctx, b.data(), b.size(), 256, 0, nullptr, 0), 1);
  EXPECT_TRUE(has_every_byte_value(a));
  EXPECT_NE(a, b);
  for (size_t piece = 1; piece < 4; ++piece)
    EXPECT_NE(memcmp(a.data(), a.data() + piece * 4096, 100), 0) << "piece " << piece << " repeats the first";
  EXPECT_EQ(EVP_RAND_generate(ctx, one, sizeof one, 512, 0, nullptr, 0), 0) << "claimed more than 256 bits";

  EVP_RAND_CTX_free(ctx);
  EVP_RAND_free(rand);
}

TEST_F(TeeRandom, ServesAsTheLibraryContextsGenerator) {
  ASSERT_EQ(RAND_set_DRBG_type(libctx_, "VORLU-TEE-RAND", "provider=vorlu_tee", nullptr, nullptr), 1);
  std::vector<unsigned char> bytes(5000);
  ASSERT_EQ(RAND_bytes_ex(libctx_, bytes.data(), bytes.size(), 0), 1);
  EXPECT_TRUE(has_every_byte_value(bytes));
  EXPECT_STREQ(EVP_RAND_get0_name(EVP_RAND_CTX_get0_rand(RAND_get0_public(libctx_))), "VORLU-TEE-RAND");
  EXPECT_STREQ(EVP_RAND_get0_name(EVP_RAND_CTX_get0_rand(RAND_get0_private(libctx_))), "VORLU-TEE-RAND");
}

TEST_F(TeeRandom, SeedsOpenSslsOwnGenerators) {
  OSSL_PROVIDER *defaults = OSSL_PROVIDER_load(libctx_, "default");
  ASSERT_NE(defaults, nullptr);
  ASSERT_EQ(RAND_set_seed_source_type(libctx_, "VORLU-TEE-RAND", "provider=vorlu_tee"), 1);
  std::vector<unsigned char> bytes(5000);
  ASSERT_EQ(RAND_bytes_ex(libctx_, bytes.data(), bytes.size(), 0), 1);
  EXPECT_TRUE(has_every_byte_value(bytes));
  EXPECT_STREQ(EVP_RAND_get0_name(EVP_RAND_CTX_get0_rand(RAND_get0_primary(libctx_))), "CTR-DRBG");
  OSSL_PROVIDER_unload(defaults);
}

TEST(OpensslCommand, DrawsWithTheInstalledConfigurationInEitherForm) {
  const std::string generator = generator_configuration();
  ASSERT_FALSE(generator.empty());
  for (const std::string &conf : {seed_configuration(), generator}) {
    CommandResult r = run_openssl(conf, "rand -hex 5000");
    EXPECT_EQ(r.status, 0) << conf << ": " << r.err;
    EXPECT_EQ(r.out.size(), 10001u) << conf;
  }
  unlink(generator.c_str());
}

}  // namespace
