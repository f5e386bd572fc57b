#include "provider_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

void ProviderTest::SetUp() {
  libctx_ = OSSL_LIB_CTX_new();
  ASSERT_NE(libctx_, nullptr);
  ASSERT_EQ(OSSL_PROVIDER_set_default_search_path(libctx_, VORLU_OSSL_MODULES_DIR), 1);
  provider_ = OSSL_PROVIDER_load(libctx_, "vorlu_tee");
  ASSERT_NE(provider_, nullptr) << "vorlu_tee.so not loaded from " VORLU_OSSL_MODULES_DIR;
}

void ProviderTest::TearDown() {
  if (provider_ != nullptr) OSSL_PROVIDER_unload(provider_);
  OSSL_LIB_CTX_free(libctx_);
}

static std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

CommandResult run_openssl(const std::string &conf, const std::string &args) {
  char dir_template[] = "/tmp/vorlu-provider-test-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string out = dir + "/out", err = dir + "/err";
  const std::string command = "env " OPENSSL_COMMAND_ENV " OPENSSL_CONF='" + conf +
                              "' OPENSSL_MODULES='" VORLU_OSSL_MODULES_DIR "' " + OPENSSL_PROGRAM + " " + args + " >" +
                              out + " 2>" + err;
  const int raw = system(command.c_str());
  CommandResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
  unlink(out.c_str());
  unlink(err.c_str());
  rmdir(dir.c_str());
  return r;
}

std::string seed_configuration() { return VORLU_PROVIDER_CNF; }

std::string generator_configuration() {
  std::istringstream in(read_file(VORLU_PROVIDER_CNF));
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.rfind("seed = ", 0) == 0) line = "random = VORLU-TEE-RAND";
    if (line.rfind("seed_properties = ", 0) == 0) line = "properties = provider=vorlu_tee";
    text += line + "\n";
  }
  char path[] = "/tmp/vorlu-provider-cnf-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written ? path : "";
}
