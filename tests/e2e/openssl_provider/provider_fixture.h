// provider_fixture.h - a library context with the build's vorlu_tee
// provider loaded, and the openssl command run with the provider's
// configuration file.
#ifndef VORLU_TESTS_PROVIDER_FIXTURE_H
#define VORLU_TESTS_PROVIDER_FIXTURE_H

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <string>

class ProviderTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  OSSL_LIB_CTX *libctx_ = nullptr;
  OSSL_PROVIDER *provider_ = nullptr;
};

struct CommandResult {
  int status;       // the exit status, or -1 when the command did not exit
  std::string out;  // its standard output
  std::string err;  // its standard error
};

// Runs `openssl ARGS` with OPENSSL_CONF set to the given file and
// OPENSSL_MODULES to the build's modules directory.
CommandResult run_openssl(const std::string &conf, const std::string &args);

// The configuration file's path for each of its two forms: the TEE as the
// seed source of OpenSSL's generators (the file as installed), or as the
// generator itself (its two seed lines replaced by the ones its comment
// gives). The second is a temporary copy.
std::string seed_configuration();
std::string generator_configuration();

#endif
