// crypto_engine as one shared instance serves every caller in turn from the
// same memory, so nothing of one caller's commands may stay there for the
// next: no secret (private key, SM4 key, plaintext) in the TA process's
// memory once a client's commands are answered, heap and stack included;
// the status word of a failed command is not what another session reads;
// a failing command ends only its own session's work; a dead instance fails
// every session on it and the next opening starts a new one. And for the
// library's callers: a stream in one program and one-shot calls in another
// at the same time, with VORLU_TEE_BUSY_WAIT_MS=0 (the suite's
// environment), so that any TEEC_ERROR_BUSY would fail a call at once.
#include <signal.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto_engine_ta.h"
#include "evp_oracle.h"
#include "support/openssl_oracle.h"
#include "test_support.h"
#include "vorlu_tee_client.h"

namespace {

using oracle::Bytes;

const TEEC_UUID kCryptoEngine = CRYPTO_TA_UUID_VALUE;

Bytes random_bytes(size_t n) {
  Bytes b(n);
  EXPECT_EQ(getrandom(b.data(), n, 0), static_cast<ssize_t>(n));
  return b;
}

Bytes inverted(const Bytes &b) {
  Bytes out(b);
  for (uint8_t &x : out) x = static_cast<uint8_t>(~x);
  return out;
}

VORLU_TEE_DATA data_of(const Bytes &b, size_t from = 0, size_t n = SIZE_MAX) {
  return VORLU_TEE_DATA{const_cast<uint8_t *>(b.data()) + from, static_cast<uint32_t>(std::min(n, b.size() - from))};
}

Bytes take(VORLU_TEE_DATA &d) {
  Bytes b(d.dptr, d.dptr + d.dsize);
  free(d.dptr);
  d = VORLU_TEE_DATA{};
  return b;
}

// OpenSSL's SM2 ciphertext of message in the library's form: C1 without
// its point marker, C3, C2.
Bytes sm2_cipher(const Bytes &pub, const Bytes &message) {
  Bytes c = oracle::openssl_encrypt(pub, message);
  c.erase(c.begin());
  return c;
}

// The plaintext OpenSSL finds in a ciphertext of the library's form, or
// nothing when it refuses it.
bool sm2_plain(const oracle::KeyPair &kp, const Bytes &cipher, Bytes *message) {
  Bytes marked = {0x04};
  marked.insert(marked.end(), cipher.begin(), cipher.end());
  return oracle::openssl_decrypt(kp, marked, message);
}

// The process of crypto_engine's instance (the shared form keeps exactly
// one, and none ready beside it); -1 when there is not exactly one.
long instance_pid() {
  std::vector<long> pids = teesim_test::live_processes_of(teesim_test::daemon_pid(), kCryptoEngine);
  return pids.size() == 1 ? pids[0] : -1;
}

// What one client sends crypto_engine: an SM2 key pair, an SM4 key and IV,
// a plaintext for SM4 and SM3 and a message for SM2 encryption.
struct client_secrets {
  oracle::KeyPair pair = oracle::openssl_keypair();
  Bytes key = random_bytes(16), iv = random_bytes(16);
  Bytes plaintext = random_bytes(600);
  Bytes message = random_bytes(300);
};

// The client's steps, one command or one stream each, every answer checked
// against OpenSSL; each returns true when its answers were right.
bool sign(const client_secrets &s) {
  uint8_t sig[64];
  return vorlu_tee_algo_sm2_sign(data_of(s.message), s.pair.pub.data(), s.pair.priv.data(), sig) == 0 &&
         oracle::openssl_verify(s.pair.pub, s.message, Bytes(sig, sig + 64));
}

bool decrypt(const client_secrets &s) {
  VORLU_TEE_DATA out{};
  const Bytes cipher = sm2_cipher(s.pair.pub, s.message);
  return vorlu_tee_algo_sm2_decrypt(data_of(cipher), s.pair.pub.data(), s.pair.priv.data(), &out) == 0 &&
         take(out) == s.message;
}

bool sm4_stream(const client_secrets &s) {
  ALGO_SM4_CTX *ctx = nullptr;
  VORLU_TEE_DATA out{};
  Bytes cipher;
  bool ok = vorlu_tee_algo_sm4_init(&ctx, SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, s.key.data(), s.iv.data()) == 0 &&
            vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT, data_of(s.plaintext, 0, 256), 0, &out) == 0;
  if (ok) cipher = take(out);
  ok = ok && vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT, data_of(s.plaintext, 256), 1, &out) == 0;
  if (ok) {
    Bytes last = take(out);
    cipher.insert(cipher.end(), last.begin(), last.end());
  }
  free(ctx);
  return ok && cipher == openssl_sm4(true, true, s.key.data(), s.iv.data(), s.plaintext, true);
}

bool sm3_stream(const client_secrets &s) {
  ALGO_SM3_CTX *ctx = nullptr;
  uint8_t digest[32];
  bool ok = vorlu_tee_algo_sm3_init(&ctx) == 0 && vorlu_tee_algo_sm3_update(ctx, data_of(s.plaintext)) == 0 &&
            vorlu_tee_algo_sm3_finalize(ctx, digest) == 0;
  free(ctx);
  return ok && Bytes(digest, digest + 32) == openssl_sm3(s.plaintext.data(), s.plaintext.size());
}

// A slice from the middle of b: the first bytes of a freed block are the
// allocator's bookkeeping, which may have overwritten a copy's start.
Bytes middle(const Bytes &b, size_t n) { return Bytes(b.begin() + (b.size() - n) / 2, b.begin() + (b.size() + n) / 2); }

TEST(SharedInstance, NoSecretOfOneClientStaysInTheInstanceForTheNext) {
  const long daemon = teesim_test::daemon_pid();
  ASSERT_GT(daemon, 0);
  if (!teesim_test::may_look_into(daemon)) GTEST_SKIP() << teesim_test::kNeedsToLookInside;
  const client_secrets s;
  const std::vector<Bytes> needles = {s.pair.priv, s.key, middle(s.plaintext, 64), middle(s.message, 64)};

  // The first client, a process of its own: one step at a time, each
  // followed by a search of the instance, until told to go on; it holds
  // its own copies of the secrets throughout.
  bool (*const steps[])(const client_secrets &) = {sign, decrypt, sm4_stream, sm3_stream};
  const char *step_names[] = {"signing", "decryption", "SM4 stream", "SM3 stream"};
  int told[2], word[2];
  ASSERT_EQ(pipe(told), 0);
  ASSERT_EQ(pipe(word), 0);
  pid_t client = fork();
  if (client == 0) {
    for (auto step : steps) {
      char ok = step(s) ? 1 : 0;
      if (write(told[1], &ok, 1) != 1 || read(word[0], &ok, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  const char *needle_names[] = {"private key", "SM4 key", "plaintext", "SM2 message"};
  char ok = 0;
  for (size_t step = 0; step < std::size(steps); ++step) {
    ASSERT_EQ(read(told[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1) << step_names[step] << ": an answer differed from OpenSSL's";
    if (step == 0) {
      // The search finds each secret where it lies: in the client.
      for (const Bytes &needle : needles)
        EXPECT_GT(teesim_test::occurrences_in_memory(client, inverted(needle).data(), needle.size()), 0);
    }
    // Its commands answered, before anyone else's: none in the instance.
    const long ta = instance_pid();
    ASSERT_GT(ta, 0);
    // The search reads the instance's memory: the names of its property
    // table are there.
    const std::string name = "gpd.ta.description";
    const Bytes probe(name.begin(), name.end());
    EXPECT_GT(teesim_test::occurrences_in_memory(ta, inverted(probe).data(), probe.size()), 0);
    for (size_t i = 0; i < needles.size(); ++i)
      EXPECT_EQ(teesim_test::occurrences_settled(ta, inverted(needles[i]).data(), needles[i].size()), 0)
          << "after the " << step_names[step] << ", the client's " << needle_names[i] << " is in the instance's memory";
    ASSERT_EQ(write(word[1], &ok, 1), 1);
  }
  const long ta = instance_pid();

  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {told[0], told[1], word[0], word[1]}) close(fd);

  // The next client is served by the same instance.
  VORLU_TEE_DATA r{};
  EXPECT_EQ(vorlu_tee_algo_random(32, &r), 0u);
  EXPECT_EQ(take(r).size(), 32u);
  EXPECT_EQ(instance_pid(), ta);
}

// A session to crypto_engine through libteec, for commands whose status
// word the test reads itself.
struct engine_session {
  TEEC_Context ctx{};
  TEEC_Session sess{};
  TEEC_Result opened;

  engine_session() {
    opened = TEEC_InitializeContext(nullptr, &ctx);
    if (opened == TEEC_SUCCESS)
      opened = TEEC_OpenSession(&ctx, &sess, &kCryptoEngine, TEEC_LOGIN_PUBLIC, nullptr, nullptr, nullptr);
  }
  ~engine_session() {
    if (opened == TEEC_SUCCESS) TEEC_CloseSession(&sess);
    TEEC_FinalizeContext(&ctx);
  }

  // CMD_SM2_DECRYPT of cipher with the key pair; *status is the status
  // word the command answered with.
  TEEC_Result decrypt(const oracle::KeyPair &kp, const Bytes &cipher, Bytes *plain, uint32_t *status) {
    Bytes pair = kp.priv;
    pair.insert(pair.end(), kp.pub.begin(), kp.pub.end());
    plain->assign(cipher.size(), 0);
    TEEC_Operation op{};
    op.paramTypes =
        TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_VALUE_OUTPUT);
    op.params[0].tmpref = {pair.data(), pair.size()};
    op.params[1].tmpref = {const_cast<uint8_t *>(cipher.data()), cipher.size()};
    op.params[2].tmpref = {plain->data(), plain->size()};
    op.params[3].value.a = 0x5a5a5a5a;  // an OUTPUT value reaches the TA as zero: the TA sets what comes back
    TEEC_Result r = TEEC_InvokeCommand(&sess, CMD_SM2_DECRYPT, &op, nullptr);
    *status = op.params[3].value.a;
    if (r == TEEC_SUCCESS) plain->resize(op.params[3].value.b);
    return r;
  }
};

TEST(SharedInstance, TheStatusWordOfAFailedCommandIsNotAnotherSessions) {
  const oracle::KeyPair kp = oracle::openssl_keypair();
  const Bytes message = random_bytes(40);
  const Bytes cipher = sm2_cipher(kp.pub, message);
  engine_session first, second;  // both open at once: one instance serves them
  ASSERT_EQ(first.opened, TEEC_SUCCESS);
  ASSERT_EQ(second.opened, TEEC_SUCCESS);

  Bytes plain;
  uint32_t status = 0;
  EXPECT_EQ(first.decrypt(kp, Bytes(cipher.begin(), cipher.begin() + 96), &plain, &status), VT_ERR_TA_STATUS);
  EXPECT_EQ(status, SM2_ERR_CIPHERTEXT_TOO_SHORT);
  EXPECT_EQ(second.decrypt(kp, cipher, &plain, &status), TEEC_SUCCESS);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(plain, message);
  // The failed session goes on too.
  EXPECT_EQ(first.decrypt(kp, cipher, &plain, &status), TEEC_SUCCESS);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(plain, message);
}

TEST(SharedInstance, AFailingCommandEndsOnlyItsOwnSessionsWork) {
  const Bytes first = random_bytes(1000), second = random_bytes(777);
  ALGO_SM3_CTX *sm3 = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&sm3), 0u);
  ASSERT_EQ(vorlu_tee_algo_sm3_update(sm3, data_of(first)), 0u);

  // Meanwhile, in other sessions: a decryption whose last block is not
  // padded ends its stream, and an SM2 decryption is refused.
  const Bytes key = random_bytes(16);
  ALGO_SM4_CTX *sm4 = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm4_init(&sm4, SM4_MODE_ECB, SM4_CRYPTO_DECRYPT, key.data(), nullptr), 0u);
  const Bytes unpadded = openssl_sm4(false, true, key.data(), nullptr, Bytes(16, 0x00), false);
  VORLU_TEE_DATA out{};
  EXPECT_NE(vorlu_tee_algo_sm4_update(sm4, SM4_CRYPTO_DECRYPT, data_of(unpadded), 1, &out), 0u);
  EXPECT_EQ(out.dptr, nullptr);
  free(sm4);
  const oracle::KeyPair kp = oracle::openssl_keypair();
  EXPECT_EQ(vorlu_tee_algo_sm2_decrypt(data_of(random_bytes(96)), kp.pub.data(), kp.priv.data(), &out),
            SM2_ERR_CIPHERTEXT_TOO_SHORT);

  // The first stream goes on to the digest of both pieces.
  ASSERT_EQ(vorlu_tee_algo_sm3_update(sm3, data_of(second)), 0u);
  uint8_t digest[32];
  ASSERT_EQ(vorlu_tee_algo_sm3_finalize(sm3, digest), 0u);
  free(sm3);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(Bytes(digest, digest + 32), openssl_sm3(both.data(), both.size()));
}

// A stream stays open in a program of its own while this one makes one-shot
// calls of each kind, then finishes: every answer right, none waited for.
TEST(SharedInstance, AStreamInOneProgramAndOneShotCallsInAnother) {
  const Bytes key = random_bytes(16), iv = random_bytes(16), plaintext = random_bytes(5000);
  int told[2], word[2];
  ASSERT_EQ(pipe(told), 0);
  ASSERT_EQ(pipe(word), 0);
  pid_t streamer = fork();
  if (streamer == 0) {
    ALGO_SM4_CTX *ctx = nullptr;
    VORLU_TEE_DATA out{};
    Bytes cipher;
    char c = vorlu_tee_algo_sm4_init(&ctx, SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, key.data(), iv.data()) == 0 &&
             vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT, data_of(plaintext, 0, 4096), 0, &out) == 0;
    if (c) cipher = take(out);
    if (write(told[1], &c, 1) != 1 || read(word[0], &c, 1) != 1) _exit(2);
    c = vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT, data_of(plaintext, 4096), 1, &out) == 0;
    if (c) {
      Bytes last = take(out);
      cipher.insert(cipher.end(), last.begin(), last.end());
    }
    free(ctx);
    _exit(c && cipher == openssl_sm4(true, true, key.data(), iv.data(), plaintext, true) ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(told[0], &c, 1), 1);
  EXPECT_EQ(c, 1) << "the stream did not start";

  VORLU_TEE_DATA r{};
  EXPECT_EQ(vorlu_tee_algo_random(64, &r), 0u);
  EXPECT_EQ(take(r).size(), 64u);
  const oracle::KeyPair kp = oracle::openssl_keypair();
  const Bytes message = random_bytes(200);
  uint8_t sig[64];
  EXPECT_EQ(vorlu_tee_algo_sm2_sign(data_of(message), kp.pub.data(), kp.priv.data(), sig), 0u);
  EXPECT_TRUE(oracle::openssl_verify(kp.pub, message, Bytes(sig, sig + 64)));
  EXPECT_EQ(vorlu_tee_algo_sm2_verify(data_of(message), kp.pub.data(), sig), 0u);
  VORLU_TEE_DATA cipher{};
  EXPECT_EQ(vorlu_tee_algo_sm2_encrypt(data_of(message), kp.pub.data(), &cipher), 0u);
  Bytes sent;
  EXPECT_TRUE(sm2_plain(kp, take(cipher), &sent));
  EXPECT_EQ(sent, message);

  ASSERT_EQ(write(word[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(streamer, &status, 0), streamer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stream failed or differed from OpenSSL's";
  for (int fd : {told[0], told[1], word[0], word[1]}) close(fd);
}

TEST(SharedInstance, ADeadInstanceFailsEverySessionOnItAndTheNextOpeningStartsAnew) {
  ALGO_SM3_CTX *sm3 = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm3_init(&sm3), 0u);
  const Bytes piece = random_bytes(100);
  ASSERT_EQ(vorlu_tee_algo_sm3_update(sm3, data_of(piece)), 0u);
  const Bytes key = random_bytes(16);
  ALGO_SM4_CTX *sm4 = nullptr;
  ASSERT_EQ(vorlu_tee_algo_sm4_init(&sm4, SM4_MODE_ECB, SM4_CRYPTO_ENCRYPT, key.data(), nullptr), 0u);

  const long dead = instance_pid();
  ASSERT_GT(dead, 0);
  ASSERT_EQ(kill(static_cast<pid_t>(dead), SIGKILL), 0);
  ASSERT_TRUE(teesim_test::wait_until([dead] {
    char state = teesim_test::process_state(dead);
    return state == 0 || state == 'Z';
  }));

  EXPECT_EQ(vorlu_tee_algo_sm3_update(sm3, data_of(piece)), TEEC_ERROR_TARGET_DEAD);
  VORLU_TEE_DATA out{};
  EXPECT_EQ(vorlu_tee_algo_sm4_update(sm4, SM4_CRYPTO_ENCRYPT, data_of(piece), 1, &out), TEEC_ERROR_TARGET_DEAD);
  free(sm3);
  free(sm4);

  VORLU_TEE_DATA r{};
  EXPECT_EQ(vorlu_tee_algo_random(16, &r), 0u);
  EXPECT_EQ(take(r).size(), 16u);
  const long fresh = instance_pid();
  EXPECT_GT(fresh, 0);
  EXPECT_NE(fresh, dead);
}

}  // namespace
