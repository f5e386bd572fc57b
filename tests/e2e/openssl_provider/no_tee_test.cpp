// The provider's random generator with no TEE to ask (TEESIM_SOCKET names
// no daemon): every request fails, its output wiped, with the provider's
// reason on the error queue; the openssl command configured with the
// provider fails rather than print bytes from another source.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "provider_fixture.h"

namespace {

class NoTee : public ProviderTest {};

std::string drain_errors() {
  std::string text;
  ERR_print_errors_cb(
      [](const char *line, size_t len, void *u) {
        static_cast<std::string *>(u)->append(line, len);
        return 1;
      },
      &text);
  return text;
}

TEST_F(NoTee, DrawFailsWithItsOutputWipedAndTheReasonNamed) {
  EVP_RAND *rand = EVP_RAND_fetch(libctx_, "VORLU-TEE-RAND", nullptr);
  ASSERT_NE(rand, nullptr);
  EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(rand, nullptr);
  ASSERT_EQ(EVP_RAND_instantiate(ctx, 256, 0, nullptr, 0, nullptr), 1);
  ERR_clear_error();
  std::vector<unsigned char> out(100, 0xAA);
  EXPECT_EQ(EVP_RAND_generate(ctx, out.data(), out.size(), 0, 0, nullptr, 0), 0);
  EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0));
  const std::string errors = drain_errors();
  EXPECT_NE(errors.find("vorlu_tee"), std::string::npos) << errors;
  EXPECT_NE(errors.find("the TEE gave no random bytes"), std::string::npos) << errors;
  EVP_RAND_CTX_free(ctx);
  EVP_RAND_free(rand);
}

TEST(OpensslCommandWithoutTee, FailsInEitherFormOfTheConfiguration) {
  const std::string generator = generator_configuration();
  ASSERT_FALSE(generator.empty());
  for (const std::string &conf : {seed_configuration(), generator}) {
    CommandResult r = run_openssl(conf, "rand -hex 16");
    EXPECT_NE(r.status, 0) << conf;
    EXPECT_EQ(r.out, "") << conf;
    EXPECT_NE(r.err.find("the TEE gave no random bytes"), std::string::npos) << conf << ": " << r.err;
  }
  unlink(generator.c_str());
}

}  // namespace
