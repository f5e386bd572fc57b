// vorlu-tee as its users meet it beyond the operations themselves: outputs
// that survive signals, links and modes; names and messages that say what
// went wrong; and the conveniences of the openssl and sha256sum commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace {

const std::string sm4_key = "0123456789abcdeffedcba9876543210";
const std::string sm4_iv = "000102030405060708090a0b0c0d0e0f";

// Names in the scratch directory that start with prefix.
std::vector<std::string> files_starting(const std::string &dir, const std::string &prefix) {
  std::vector<std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

mode_t mode_of(const std::string &file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const std::string &value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char *name_;
};

TEST_F(CliTest, SignalDuringAStreamLeavesNoPartialOutput) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string fifo = path("in.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = start_tool({"sm4", "encrypt", "--key", sm4_key, "--iv", sm4_iv, "-i", "in.fifo", "-o", "out.sm4"});
    ASSERT_GT(pid, 0);
    int writer = ::open(fifo.c_str(), O_WRONLY);  // waits for the tool to open its input
    ASSERT_GE(writer, 0);
    const std::string data = pseudo_random(3 * 4096, 1);
    ASSERT_EQ(::write(writer, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // The input stays open: the tool is mid-stream, its partial output beside out.sm4.
    for (int i = 0; i < 500 && files_starting(path(""), "out.sm4.").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(files_starting(path(""), "out.sm4.").empty());
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(files_starting(path(""), "out.sm4").empty());
    std::filesystem::remove(fifo);
  }
}

TEST_F(CliTest, KeygenRefusesOneFileForBothKeys) {
  ASSERT_EQ(::symlink("k.pem", path("link.pem").c_str()), 0);
  for (const char *pubout : {"k.pem", "link.pem", "./k.pem"}) {
    RunResult r = tool({"sm2", "keygen", "--format", "pem", "-o", "k.pem", "--pubout", pubout});
    EXPECT_EQ(r.status, 2) << pubout;
    EXPECT_EQ(last_line(r.err),
              "vorlu-tee: sm2 keygen: -o and --pubout name the same file; the public key would replace the private "
              "key (leave out --pubout to write both into one file)");
    EXPECT_FALSE(std::filesystem::exists(path("k.pem"))) << pubout;
  }
}

TEST_F(CliTest, OutputsGoThroughLinksAndKeepTheirMode) {
  write_file("target.txt", "old");
  ASSERT_EQ(::chmod(path("target.txt").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("target.txt", path("link.txt").c_str()), 0);
  ASSERT_EQ(tool({"random", "16", "-o", "link.txt"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.txt")));
  EXPECT_EQ(read_file("target.txt").size(), 33u);
  EXPECT_EQ(mode_of(path("target.txt")), 0640u);

  // A private key never keeps access for others from the file it replaces.
  write_file("key.pem", "old");
  ASSERT_EQ(::chmod(path("key.pem").c_str(), 0644), 0);
  ASSERT_EQ(tool({"sm2", "keygen", "--format", "pem", "-o", "key.pem", "--pubout", "pub.pem"}).status, 0);
  EXPECT_EQ(mode_of(path("key.pem")), 0600u);
  EXPECT_NE(read_file("key.pem").find("PRIVATE KEY"), std::string::npos);
}

TEST_F(CliTest, FetchedObjectsAreReadableByTheirOwnerOnly) {
  write_file("secret", "the secret");
  ASSERT_EQ(tool({"store", "obj", "-i", "secret"}).status, 0);
  ::umask(022);
  ASSERT_EQ(tool({"fetch", "obj", "-o", "new.bin"}).status, 0);
  EXPECT_EQ(mode_of(path("new.bin")), 0600u);
  EXPECT_EQ(read_file("new.bin"), "the secret");
  // A file it replaces loses any access beyond its owner.
  write_file("old.bin", "old");
  ASSERT_EQ(::chmod(path("old.bin").c_str(), 0644), 0);
  ASSERT_EQ(tool({"fetch", "obj", "-o", "old.bin"}).status, 0);
  EXPECT_EQ(mode_of(path("old.bin")), 0600u);
  EXPECT_EQ(read_file("old.bin"), "the secret");
}

TEST_F(CliTest, OutputsNamingTheToolsOwnDescriptorsAreWrittenInPlace) {
  // Standard output is a file with lines before and after the tool's: a
  // path that reaches descriptor 1 adds to them rather than replacing the
  // file.
  ASSERT_EQ(::symlink("/dev/stdout", path("to-stdout").c_str()), 0);
  for (const char *out : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "to-stdout"}) {
    SCOPED_TRACE(out);
    const std::string script = "echo before; '" + std::string(VORLU_TEE_TOOL) + "' random 4 -o " + out + "; echo after";
    RunResult r = run({"/bin/sh", "-c", script});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), 22u) << r.out;
    EXPECT_EQ(r.out.substr(0, 7), "before\n");
    EXPECT_EQ(r.out.substr(7, 8).find_first_not_of("0123456789abcdef"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(15), "\nafter\n");
  }
  // Standard error too, also when --quiet sends the library's lines away.
  RunResult r = tool({"--quiet", "random", "4", "-o", "/dev/stderr"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.size(), 9u) << r.err;
  // A descriptor that is not open is refused.
  r = tool({"random", "4", "-o", "/dev/fd/9"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(last_line(r.err), "vorlu-tee: cannot open '/dev/fd/9': Bad file descriptor");
}

TEST_F(CliTest, AnOrdinaryOutputIsReplacedWholeByRenaming) {
  // Whoever has the old file open keeps reading the old content: the new
  // one is written beside it and renamed over it.
  write_file("seed.hex", "old content\n");
  const int reader = ::open(path("seed.hex").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(tool({"random", "8", "-o", "seed.hex"}).status, 0);
  char buf[32] = {};
  EXPECT_EQ(::pread(reader, buf, sizeof buf, 0), 12);
  EXPECT_EQ(std::string(buf), "old content\n");
  ::close(reader);
  EXPECT_EQ(read_file("seed.hex").size(), 17u);
}

TEST_F(CliTest, IdentifiersOverSixtyFourBytesAreRefused) {
  write_file("content", "content");
  const std::string base(64, 'a');
  ASSERT_EQ(tool({"store", base, "-i", "content"}).status, 0);
  RunResult longer = tool({"fetch", base + "YYYYYY"});
  EXPECT_EQ(longer.status, 2);
  EXPECT_EQ(last_line(longer.err), "vorlu-tee: fetch: identifiers are 1 to 64 bytes; '" + base + "YYYYYY' is 70 bytes");
  EXPECT_EQ(longer.out, "");
  RunResult store = tool({"km", "keygen", base + "X"});
  EXPECT_EQ(last_line(store.err), "vorlu-tee: km keygen: identifiers are 1 to 64 bytes; '" + base + "X' is 65 bytes");

  RunResult control = tool({"fetch", "bad\x1b[31mred"});
  EXPECT_EQ(control.status, 2);
  EXPECT_EQ(last_line(control.err), "vorlu-tee: fetch 'bad\\x1b[31mred': TEE_ERROR_ITEM_NOT_FOUND (0xffff0008)");
}

TEST_F(CliTest, MessagesSayWhatWentWrong) {
  ASSERT_EQ(openssl({"genpkey", "-algorithm", "SM2", "-out", "a.pem"}).status, 0);
  ASSERT_EQ(openssl({"genpkey", "-algorithm", "SM2", "-out", "b.pem"}).status, 0);
  ASSERT_EQ(openssl({"genpkey", "-algorithm", "SM2", "-aes256", "-pass", "pass:x", "-out", "enc.pem"}).status, 0);
  std::string pem = read_file("a.pem");
  pem.replace(pem.find('\n') + 10, 8, "!!!!!!!!");
  write_file("damaged.pem", pem);
  write_file("msg", "message");
  ASSERT_EQ(tool({"sm2", "encrypt", "-k", "a.pem", "-i", "msg", "-o", "msg.sm2"}).status, 0);
  write_file("big", std::string(2u << 20, 'x'));
  ASSERT_EQ(tool({"km", "keygen", "big-signer"}).status, 0);

  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"sm2", "decrypt", "-k", "b.pem", "-i", "msg.sm2"},
       "vorlu-tee: sm2 decrypt: TEEC_ERROR_GENERIC (0xffff0000); the ciphertext does not decrypt with this key (a "
       "wrong key, or a damaged ciphertext)"},
      {{"sm2", "sign", "-k", "damaged.pem", "-i", "msg"},
       "vorlu-tee: key file 'damaged.pem': damaged PEM key (its base64 or the key inside does not read)"},
      {{"sm2", "sign", "-k", "enc.pem", "-i", "msg"},
       "vorlu-tee: key file 'enc.pem': encrypted PEM keys are not supported (decrypt it first: openssl pkey -in "
       "FILE -out PLAIN)"},
      {{"sm5"}, "vorlu-tee: unknown command 'sm5'; see 'vorlu-tee --help'"},
      {{}, "vorlu-tee: a command is required; see 'vorlu-tee --help'"},
      {{"sm4", "encrypt", "--bogus"},
       "vorlu-tee: sm4 encrypt: unknown option '--bogus'; see 'vorlu-tee sm4 encrypt --help'"},
      {{"random", "10", "--format", "base64"},
       "vorlu-tee: random: --format: 'base64' is not one of hex, raw; see 'vorlu-tee random --help'"},
      {{"km", "sign", "big-signer", "-i", "big"},
       "vorlu-tee: km sign 'big-signer': TEE_ERROR_EXCESS_DATA (0xffff0004); "
       "messages for held keys are 1 byte to 1 MiB"},
      {{"sm4", "encrypt", "-i", "msg"},
       "vorlu-tee: sm4 encrypt: a key is needed: --key HEX, --key-file FILE or VORLU_TEE_SM4_KEY"},
  };
  for (const Case &c : cases) {
    RunResult r = tool(c.args);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(last_line(r.err), c.line);
  }
  RunResult version = tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vorlu-tee " VORLU_TEE_VERSION "\n");
}

TEST_F(CliTest, Sm3CheckReadsDigestListsBack) {
  write_file("a", "first file");
  write_file("b", pseudo_random(5000, 2));
  RunResult sums = tool({"sm3", "a", "b"});
  ASSERT_EQ(sums.status, 0);
  write_file("sums", sums.out);
  // The sha256sum form of the same digests.
  std::string hex_a = sums.out.substr(sums.out.find("= ") + 2, 64);
  write_file("plain", hex_a + "  a\n");

  RunResult ok = tool({"sm3", "--check", "sums", "plain"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "a: OK\nb: OK\na: OK\n");

  write_file("b", "changed");
  RunResult changed = tool({"sm3", "-c"}, "sums");
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.out, "a: OK\nb: FAILED\n");
  EXPECT_EQ(last_line(changed.err), "vorlu-tee: sm3 --check: 1 of 2 digest(s) did not match");

  std::filesystem::remove(path("a"));
  RunResult missing = tool({"sm3", "-c", "plain"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "a: FAILED open or read\n");

  write_file("junk", "not a digest list\n");
  RunResult junk = tool({"sm3", "-c", "junk"});
  EXPECT_EQ(junk.status, 2);
  EXPECT_EQ(last_line(junk.err), "vorlu-tee: sm3 --check: no digest lines found");
}

TEST_F(CliTest, PubkeyDerivesWhatOpensslDerives) {
  ASSERT_EQ(openssl({"genpkey", "-algorithm", "SM2", "-out", "priv.pem"}).status, 0);
  RunResult theirs = openssl({"pkey", "-in", "priv.pem", "-pubout"});
  RunResult ours = tool({"sm2", "pubkey", "-k", "priv.pem", "--format", "pem"});
  ASSERT_EQ(ours.status, 0) << ours.err;
  EXPECT_EQ(ours.out, theirs.out);
}

TEST_F(CliTest, Sm4KeyAndIvFromFilesOrTheEnvironment) {
  write_file("plain", pseudo_random(1000, 3));
  RunResult expected = openssl({"enc", "-sm4-cbc", "-K", sm4_key, "-iv", sm4_iv, "-in", "plain"});
  ASSERT_EQ(expected.status, 0);
  write_file("key.hex", sm4_key + "\n");
  std::string raw_key;
  for (size_t i = 0; i < 32; i += 2) raw_key.push_back(static_cast<char>(std::stoi(sm4_key.substr(i, 2), nullptr, 16)));
  write_file("key.bin", raw_key);
  write_file("iv.hex", sm4_iv);

  EXPECT_EQ(tool({"sm4", "encrypt", "--key-file", "key.hex", "--iv-file", "iv.hex", "-i", "plain"}).out, expected.out);
  EXPECT_EQ(tool({"sm4", "encrypt", "--key-file", "key.bin", "--iv", sm4_iv, "-i", "plain"}).out, expected.out);
  {
    ScopedEnv key("VORLU_TEE_SM4_KEY", sm4_key), iv("VORLU_TEE_SM4_IV", sm4_iv);
    EXPECT_EQ(tool({"sm4", "encrypt", "-i", "plain"}).out, expected.out);
  }
  RunResult both = tool({"sm4", "encrypt", "--key", sm4_key, "--key-file", "key.hex", "--iv", sm4_iv, "-i", "plain"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(last_line(both.err), "vorlu-tee: sm4 encrypt: give --key or --key-file, not both");
}

TEST_F(CliTest, RandomOfAnyLength) {
  RunResult hex = tool({"random", "10000"});
  ASSERT_EQ(hex.status, 0) << hex.err;
  ASSERT_EQ(hex.out.size(), 20001u);
  EXPECT_EQ(hex.out.find_first_not_of("0123456789abcdef"), 20000u);
  // Each 4096-byte request brings new bytes.
  EXPECT_NE(hex.out.substr(0, 64), hex.out.substr(8192, 64));
  ASSERT_EQ(tool({"random", "5000", "--format", "raw", "-o", "bytes"}).status, 0);
  EXPECT_EQ(read_file("bytes").size(), 5000u);
}

TEST_F(CliTest, QuietLeavesOutTheLibraryLinesOnly) {
  RunResult loud = tool({"fetch", "missing"});
  RunResult quiet = tool({"fetch", "missing", "--quiet"});
  EXPECT_EQ(loud.status, 2);
  EXPECT_EQ(quiet.status, 2);
  EXPECT_NE(loud.err.find("TEEC_InvokeCommand"), std::string::npos) << loud.err;
  EXPECT_EQ(quiet.err, "vorlu-tee: fetch 'missing': TEE_ERROR_ITEM_NOT_FOUND (0xffff0008)\n");
  EXPECT_EQ(last_line(loud.err), last_line(quiet.err));
}

}  // namespace
