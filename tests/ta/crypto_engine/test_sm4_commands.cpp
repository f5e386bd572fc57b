/*
 * The streaming SM4 commands and the sm4_context_blob, against the example
 * of GB/T 32907 and OpenSSL's SM4 (ECB and CBC, without padding, and with
 * it for the last piece of a decryption).
 */
#include <gmock/gmock.h>

#include <openssl/evp.h>

#include <cstring>

#include "crypto_engine_ta.h"
#include "handlers.h"
#include "ta_harness.h"

using testing::ElementsAre;

namespace {

enum : uint32_t { encrypt = 0, decrypt = 1, ecb = 0, cbc = 1 };

bytes openssl_sm4(uint32_t operation, uint32_t mode, const bytes &key, const bytes &iv, const bytes &in)
{
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  bytes out(in.size() + 16);
  int len = 0, tail = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx, mode == cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key.data(),
                              mode == cbc ? iv.data() : nullptr, operation == encrypt ? 1 : 0),
            1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + len, &tail), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

uint32_t le32(const bytes &b, size_t off)
{
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

bytes concat(const bytes &a, const bytes &b)
{
  bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

/* The example key and plaintext of GB/T 32907. */
const bytes standard_key = { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                             0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10 };

class Sm4Commands : public TaTest {
protected:
  bytes blob = bytes(256, 0xCC);
  bytes key = random_bytes(16);
  bytes iv = random_bytes(16);

  TEE_Result init(uint32_t operation, uint32_t mode, params4 *out_params = nullptr)
  {
    bytes key_iv = concat(key, iv);
    params4 params = no_params();
    params.p[0] = value(operation, mode);
    params.p[1] = memref(key_iv);
    params.p[2] = memref(blob);
    params.p[3] = value(0xA5A5A5A5u, 0);
    const TEE_Result res = invoke(CMD_SM4_INIT, 0x2651, params);
    if (out_params)
      *out_params = params;
    return res;
  }

  /* One update of in into an output buffer of out_size bytes; params are
   * left for the caller to inspect. */
  TEE_Result update(const bytes &in, bytes &out, uint32_t final_flag, params4 &params)
  {
    params = no_params();
    params.p[0] = memref(blob);
    params.p[1] = memref(const_cast<uint8_t *>(in.data()), static_cast<uint32_t>(in.size()));
    params.p[2] = memref(out);
    params.p[3] = value(final_flag, 0x5A5A5A5Au);
    return invoke(CMD_SM4_UPDATE, 0x3657, params);
  }

  bytes update_ok(const bytes &in, uint32_t final_flag = 0)
  {
    bytes out(in.size(), 0xEE);
    params4 params;
    EXPECT_EQ(update(in, out, final_flag, params), TEE_SUCCESS);
    EXPECT_EQ(params.p[0].memref.size, 256u);
    EXPECT_EQ(params.p[2].memref.size, in.size());
    EXPECT_EQ(params.p[3].value.a, 0u);
    return out;
  }
};

TEST_F(Sm4Commands, InitBuildsTheBlobLayout)
{
  key = standard_key;
  params4 params;
  ASSERT_EQ(init(encrypt, cbc, &params), TEE_SUCCESS);
  EXPECT_EQ(params.p[2].memref.size, 256u);
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(bytes(blob.begin(), blob.begin() + 4), (bytes{ 1, 0, 0, 0 }));
  /* First and last round keys of the standard's example key. */
  EXPECT_EQ(le32(blob, 4), 0xF12186F9u);
  EXPECT_EQ(le32(blob, 4 + 31 * 4), 0x9124A012u);
  EXPECT_EQ(bytes(blob.begin() + 132, blob.begin() + 160), bytes(28, 0));
  EXPECT_EQ(blob[160], 1);
  EXPECT_EQ(bytes(blob.begin() + 161, blob.begin() + 170), bytes(9, 0));
  EXPECT_EQ(bytes(blob.begin() + 170, blob.begin() + 186), iv);
  EXPECT_EQ(bytes(blob.begin() + 186, blob.end()), bytes(70, 0));

  ASSERT_EQ(init(decrypt, ecb), TEE_SUCCESS);
  EXPECT_EQ(bytes(blob.begin(), blob.begin() + 4), (bytes{ 0, 0, 0, 0 }));
  /* The decryption schedule runs the round keys backwards. */
  EXPECT_EQ(le32(blob, 4), 0x9124A012u);
  EXPECT_EQ(le32(blob, 4 + 31 * 4), 0xF12186F9u);
  EXPECT_EQ(blob[160], 0);
  EXPECT_EQ(bytes(blob.begin() + 170, blob.begin() + 186), iv) << "the IV is stored in ECB too";
}

TEST_F(Sm4Commands, StandardExampleEncryptsAndDecrypts)
{
  key = standard_key;
  const bytes ciphertext = { 0x68, 0x1e, 0xdf, 0x34, 0xd2, 0x06, 0x96, 0x5e,
                             0x86, 0xb3, 0xe9, 0x4f, 0x53, 0x6e, 0x42, 0x46 };
  ASSERT_EQ(init(encrypt, ecb), TEE_SUCCESS);
  EXPECT_EQ(update_ok(standard_key), ciphertext);
  ASSERT_EQ(init(decrypt, ecb), TEE_SUCCESS);
  EXPECT_EQ(update_ok(ciphertext), standard_key);
}

TEST_F(Sm4Commands, MatchesOpenSslInBothModesAndDirections)
{
  const bytes data = random_bytes(80);
  for (uint32_t mode : { ecb, cbc }) {
    for (uint32_t operation : { encrypt, decrypt }) {
      ASSERT_EQ(init(operation, mode), TEE_SUCCESS);
      EXPECT_EQ(update_ok(data), openssl_sm4(operation, mode, key, iv, data))
          << "mode " << mode << " operation " << operation;
    }
  }
}

TEST_F(Sm4Commands, EcbPiecesEqualOneCallAndLeaveTheBlobAsInit)
{
  const bytes data = random_bytes(48);
  ASSERT_EQ(init(encrypt, ecb), TEE_SUCCESS);
  const bytes initial = blob;
  const bytes whole = update_ok(data);
  const bytes a = update_ok(bytes(data.begin(), data.begin() + 16));
  const bytes b = update_ok(bytes(data.begin() + 16, data.end()));
  EXPECT_EQ(concat(a, b), whole);
  EXPECT_EQ(blob, initial);
}

TEST_F(Sm4Commands, CbcPiecesEqualOneCallBecauseTheIvTravelsInTheBlob)
{
  const bytes data = random_bytes(48);
  for (uint32_t operation : { encrypt, decrypt }) {
    ASSERT_EQ(init(operation, cbc), TEE_SUCCESS);
    const bytes whole = update_ok(data);
    ASSERT_EQ(init(operation, cbc), TEE_SUCCESS);
    const bytes a = update_ok(bytes(data.begin(), data.begin() + 16));
    const bytes b = update_ok(bytes(data.begin() + 16, data.end()));
    EXPECT_EQ(concat(a, b), whole) << "operation " << operation;
    EXPECT_EQ(whole, openssl_sm4(operation, cbc, key, iv, data));
    /* The chaining value is the last ciphertext block either way. */
    const bytes &ciphertext = operation == encrypt ? whole : data;
    EXPECT_EQ(bytes(blob.begin() + 170, blob.begin() + 186), bytes(ciphertext.end() - 16, ciphertext.end()));
  }
}

TEST_F(Sm4Commands, FinalFlagMakesNoDifferenceToEncryption)
{
  const bytes data = random_bytes(32);
  ASSERT_EQ(init(encrypt, cbc), TEE_SUCCESS);
  const bytes start = blob;
  const bytes with_flag = update_ok(data, 1);
  const bytes after_flag = blob;
  blob = start;
  EXPECT_EQ(update_ok(data, 0), with_flag);
  EXPECT_EQ(blob, after_flag);
}

/* OpenSSL's SM4 with PKCS#7 padding, for the last piece of a decryption. */
bytes openssl_sm4_padded_encrypt(uint32_t mode, const bytes &key, const bytes &iv, const bytes &in)
{
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  bytes out(in.size() + 16);
  int len = 0, tail = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, mode == cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key.data(),
                               mode == cbc ? iv.data() : nullptr),
            1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + len, &tail), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

TEST_F(Sm4Commands, LastDecryptionPieceComesWithoutItsPadding)
{
  for (uint32_t mode : { ecb, cbc }) {
    for (size_t n : { 0, 1, 15, 16, 17, 100, 4095 }) {
      const bytes plain = random_bytes(n);
      const bytes cipher = openssl_sm4_padded_encrypt(mode, key, iv, plain);
      ASSERT_EQ(init(decrypt, mode), TEE_SUCCESS);
      bytes out(cipher.size(), 0xEE);
      params4 params;
      ASSERT_EQ(update(cipher, out, 1, params), TEE_SUCCESS) << "mode " << mode << ", " << n << " bytes";
      EXPECT_EQ(params.p[2].memref.size, n);
      EXPECT_EQ(bytes(out.begin(), out.begin() + n), plain);
      EXPECT_EQ(bytes(out.begin() + n, out.end()), bytes(cipher.size() - n, 0xEE)) << "the padding is not written";
      EXPECT_EQ(params.p[3].value.a, 0u);
      if (mode == cbc) {
        EXPECT_EQ(bytes(blob.begin() + 170, blob.begin() + 186), bytes(cipher.end() - 16, cipher.end()));
      }
    }
  }
}

/* A last block whose plaintext is not PKCS#7 padding: the status word, no
 * byte of output, and the blob as it was. */
struct bad_padding {
  const char *name;
  bytes last_block; /* the plaintext of the last block */
};

class Sm4BadPadding : public Sm4Commands, public testing::WithParamInterface<bad_padding> {};

TEST_P(Sm4BadPadding, IsRefusedWithItsStatusAndNothingWritten)
{
  const bad_padding &c = GetParam();
  for (uint32_t mode : { ecb, cbc }) {
    /* Two blocks, the second the bad one, so that CBC chains into it. */
    const bytes cipher = openssl_sm4(encrypt, mode, key, iv, concat(random_bytes(16), c.last_block));
    ASSERT_EQ(init(decrypt, mode), TEE_SUCCESS);
    const bytes before = blob;
    bytes out(cipher.size(), 0xEE);
    params4 params;
    EXPECT_EQ(update(cipher, out, 1, params), VT_ERR_TA_STATUS) << c.name;
    EXPECT_EQ(params.p[3].value.a, SM4_ERR_BAD_PADDING);
    EXPECT_EQ(out, bytes(cipher.size(), 0xEE)) << c.name << ": no plaintext leaves the TA";
    EXPECT_EQ(blob, before);
    EXPECT_EQ(params.p[2].memref.size, cipher.size());
    /* The same piece that is not the last decrypts. */
    ASSERT_EQ(init(decrypt, mode), TEE_SUCCESS);
    EXPECT_EQ(update_ok(cipher, 0), openssl_sm4(decrypt, mode, key, iv, cipher));
  }
}

bytes block_ending(const bytes &tail)
{
  bytes block(16 - tail.size(), 0x41);
  block.insert(block.end(), tail.begin(), tail.end());
  return block;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Sm4BadPadding,
    testing::Values(bad_padding{ "zero", block_ending({ 0x00 }) }, bad_padding{ "seventeen", bytes(16, 17) },
                    bad_padding{ "0xFF", block_ending({ 0xFF }) }, bad_padding{ "0x20", block_ending({ 0x20 }) },
                    bad_padding{ "unequal first of two", block_ending({ 0x03, 0x02 }) },
                    bad_padding{ "unequal in the middle", block_ending({ 0x05, 0x05, 0x04, 0x05, 0x05 }) },
                    bad_padding{ "count over other bytes", block_ending({ 0x09, 0x09, 0x09, 0x09, 0x05 }) },
                    bad_padding{ "sixteen with the first unequal",
                                 block_ending({ 0x11, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                                                0x10, 0x10, 0x10, 0x10 }) }));

TEST_F(Sm4Commands, LastDecryptionPieceWithNoBlockHasNoPadding)
{
  ASSERT_EQ(init(decrypt, cbc), TEE_SUCCESS);
  const bytes before = blob;
  bytes in, out;
  params4 params;
  EXPECT_EQ(update(in, out, 1, params), VT_ERR_TA_STATUS);
  EXPECT_EQ(params.p[3].value.a, SM4_ERR_BAD_PADDING);
  EXPECT_EQ(blob, before);
}

TEST_F(Sm4Commands, LastDecryptionPieceOfPartialBlocksIsShortBuffer)
{
  ASSERT_EQ(init(decrypt, cbc), TEE_SUCCESS);
  const bytes before = blob;
  const bytes in = random_bytes(20);
  bytes out(20, 0xEE);
  params4 params;
  EXPECT_EQ(update(in, out, 1, params), TEE_ERROR_SHORT_BUFFER);
  EXPECT_EQ(out, bytes(20, 0xEE));
  EXPECT_EQ(blob, before);
  EXPECT_EQ(params.p[3].value.a, 0u);
}

TEST_F(Sm4Commands, PartialBlockIsShortBufferAndLeavesBlobAndOutput)
{
  ASSERT_EQ(init(encrypt, cbc), TEE_SUCCESS);
  const bytes before = blob;
  const bytes in = random_bytes(15);
  bytes out(15, 0xEE);
  params4 params;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = update(in, out, 0, params); });
  EXPECT_EQ(res, TEE_ERROR_SHORT_BUFFER);
  EXPECT_THAT(lines, ElementsAre("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 22",
                                 "D/TA: do_crypto_sm4_update:<n> sm4 update length: 15",
                                 "D/TA: do_crypto_sm4_update:<n> sm4 output length: 15"));
  EXPECT_EQ(blob, before);
  EXPECT_EQ(params.p[0].memref.size, 256u);
  EXPECT_EQ(out, bytes(15, 0xEE));
  EXPECT_EQ(params.p[2].memref.size, 15u);
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(params.p[3].value.b, 0x5A5A5A5Au);
}

TEST_F(Sm4Commands, EmptyPieceSucceedsWithNoOutput)
{
  ASSERT_EQ(init(encrypt, cbc), TEE_SUCCESS);
  const bytes before = blob;
  bytes in, out;
  params4 params;
  EXPECT_EQ(update(in, out, 1, params), TEE_SUCCESS);
  EXPECT_EQ(params.p[2].memref.size, 0u);
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(blob, before);
}

TEST_F(Sm4Commands, OutputSmallerThanInputProcessesWhatFits)
{
  ASSERT_EQ(init(encrypt, cbc), TEE_SUCCESS);
  const bytes in = random_bytes(32);
  bytes out(16, 0xEE);
  params4 params;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = update(in, out, 0, params); });
  EXPECT_EQ(res, TEE_SUCCESS);
  EXPECT_THAT(lines, ElementsAre("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 22",
                                 "D/TA: do_crypto_sm4_update:<n> sm4 update length: 32",
                                 "D/TA: do_crypto_sm4_update:<n> sm4 output length: 16"));
  EXPECT_EQ(params.p[2].memref.size, 16u);
  EXPECT_EQ(out, openssl_sm4(encrypt, cbc, key, iv, bytes(in.begin(), in.begin() + 16)));
  EXPECT_EQ(bytes(blob.begin() + 170, blob.begin() + 186), out);
}

TEST_F(Sm4Commands, UnknownOperationIsNotSupported)
{
  params4 params;
  EXPECT_EQ(init(2, ecb, &params), TEE_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(blob, bytes(256, 0xCC));
  EXPECT_EQ(params.p[2].memref.size, 256u);
  EXPECT_EQ(params.p[3].value.a, 0u);
}

TEST_F(Sm4Commands, UnknownModeIsAcceptedAtInitAndRefusedAtUpdate)
{
  params4 params;
  ASSERT_EQ(init(encrypt, 2, &params), TEE_SUCCESS);
  EXPECT_EQ(blob[160], 2);
  const bytes before = blob;
  const bytes in = random_bytes(16);
  bytes out(16, 0xEE);
  EXPECT_EQ(update(in, out, 0, params), TEE_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(blob, before);
  EXPECT_EQ(out, bytes(16, 0xEE));
  EXPECT_EQ(params.p[2].memref.size, 16u);
  EXPECT_EQ(params.p[3].value.a, 0u);
}

TEST_F(Sm4Commands, ModeKeepsOnlyItsLowEightBits)
{
  ASSERT_EQ(init(encrypt, 0x100), TEE_SUCCESS);
  EXPECT_EQ(blob[160], 0);
  const bytes data = random_bytes(32);
  EXPECT_EQ(update_ok(data), openssl_sm4(encrypt, ecb, key, iv, data));
}

struct sm4_refusal {
  uint32_t command;
  uint32_t p1_size;
  uint32_t blob_size;
  const char *line;
};

class Sm4Refusal : public TaTest, public testing::WithParamInterface<sm4_refusal> {};

TEST_P(Sm4Refusal, WritesItsLineAndNoParameter)
{
  const sm4_refusal &c = GetParam();
  bytes key_or_input(64, 0x11), blob(300, 0x22), out(64, 0x33);
  params4 params = no_params();
  if (c.command == CMD_SM4_INIT) {
    params.p[0] = value(encrypt, cbc);
    params.p[1] = memref(key_or_input.data(), c.p1_size);
    params.p[2] = memref(blob.data(), c.blob_size);
  } else {
    params.p[0] = memref(blob.data(), c.blob_size);
    params.p[1] = memref(key_or_input.data(), c.p1_size);
    params.p[2] = memref(out);
  }
  params.p[3] = value(1, 0x5A5A5A5Au);
  const params4 sent = params;
  TEE_Result res = 0;
  const auto lines =
      trace_lines_of([&] { res = invoke(c.command, c.command == CMD_SM4_INIT ? 0x2651 : 0x3657, params); });
  EXPECT_EQ(res, TEE_ERROR_BAD_PARAMETERS);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], c.line);
  EXPECT_TRUE(same_params(params, sent));
  EXPECT_EQ(blob, bytes(300, 0x22));
  EXPECT_EQ(out, bytes(64, 0x33));
}

INSTANTIATE_TEST_SUITE_P(
    KeyAndContextSizes, Sm4Refusal,
    testing::Values(
        sm4_refusal{ 21, 31, 256, "E/TA: do_crypto_sm4_init:<n> sm4 cbc need key with iv in size 32 got 31" },
        sm4_refusal{ 21, 16, 256, "E/TA: do_crypto_sm4_init:<n> sm4 cbc need key with iv in size 32 got 16" },
        sm4_refusal{ 21, 33, 255, "E/TA: do_crypto_sm4_init:<n> sm4 cbc need key with iv in size 32 got 33" },
        sm4_refusal{ 21, 32, 255, "E/TA: do_crypto_sm4_init:<n> sm4 need context with size 256 got 255" },
        sm4_refusal{ 21, 32, 257, "E/TA: do_crypto_sm4_init:<n> sm4 need context with size 256 got 257" },
        sm4_refusal{ 22, 16, 255, "E/TA: do_crypto_sm4_update:<n> sm4 need context with size 256 got 255" },
        sm4_refusal{ 22, 16, 128, "E/TA: do_crypto_sm4_update:<n> sm4 need context with size 256 got 128" }));

}  // namespace
