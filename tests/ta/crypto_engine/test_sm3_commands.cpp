/*
 * The streaming SM3 commands and the sm3_context_blob, against the example
 * of GB/T 32905 and OpenSSL's SM3.
 */
#include <gmock/gmock.h>

#include <openssl/evp.h>

#include <cstring>

#include "crypto_engine_ta.h"
#include "handlers.h"
#include "ta_harness.h"

using testing::ElementsAre;

namespace {

bytes openssl_sm3(const bytes &msg)
{
  bytes md(32);
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), md.data(), &len, EVP_sm3(), nullptr), 1);
  EXPECT_EQ(len, 32u);
  return md;
}

uint32_t le32(const bytes &b, size_t off)
{
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

class Sm3Commands : public TaTest {
protected:
  bytes blob = bytes(128, 0xCC);

  TEE_Result init()
  {
    params4 params = no_params();
    params.p[0] = memref(blob);
    params.p[3] = value(0xA5A5A5A5u, 0);
    const TEE_Result res = invoke(CMD_SM3_INIT, 0x2006, params);
    EXPECT_EQ(params.p[0].memref.size, 128u);
    EXPECT_EQ(params.p[3].value.a, 0u);
    return res;
  }

  TEE_Result update(const uint8_t *data, size_t len)
  {
    params4 params = no_params();
    params.p[0] = memref(blob);
    params.p[1] = memref(const_cast<uint8_t *>(data), static_cast<uint32_t>(len));
    params.p[3] = value(0xA5A5A5A5u, 0);
    const TEE_Result res = invoke(CMD_SM3_UPDATE, 0x2057, params);
    EXPECT_EQ(params.p[0].memref.size, 128u);
    EXPECT_EQ(params.p[3].value.a, 0u);
    return res;
  }

  bytes final_digest()
  {
    bytes digest(32, 0xEE);
    params4 params = no_params();
    params.p[0] = memref(blob);
    params.p[1] = memref(digest);
    params.p[3] = value(0xA5A5A5A5u, 0);
    EXPECT_EQ(invoke(CMD_SM3_DO_FINAL, 0x2065, params), TEE_SUCCESS);
    EXPECT_EQ(params.p[3].value.a, 0u);
    return digest;
  }

  bytes digest_in_pieces(const bytes &msg, const std::vector<size_t> &pieces)
  {
    EXPECT_EQ(init(), TEE_SUCCESS);
    size_t off = 0;
    for (size_t n : pieces) {
      EXPECT_EQ(update(msg.data() + off, n), TEE_SUCCESS);
      off += n;
    }
    EXPECT_EQ(off, msg.size());
    return final_digest();
  }
};

TEST_F(Sm3Commands, AbcGivesTheDigestOfGbT32905)
{
  const bytes abc = { 'a', 'b', 'c' };
  const bytes expected = { 0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9, 0xd1, 0xf2, 0xd4,
                           0x6b, 0xdc, 0x10, 0xe4, 0xe2, 0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2,
                           0xf7, 0xa2, 0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0 };
  EXPECT_EQ(digest_in_pieces(abc, { 3 }), expected);
}

TEST_F(Sm3Commands, AnySplitGivesOpenSslsDigest)
{
  const bytes msg = random_bytes(1 + 63 + 64 + 65 + 200);
  const bytes expected = openssl_sm3(msg);
  const std::vector<std::vector<size_t>> splits = {
    { msg.size() }, { 1, 63, 64, 65, 200 }, { 65, 64, 63, 1, 200 }, { 64, 64, 64, 64, 64, 73 }, { 0, 393, 0 }
  };
  for (const auto &split : splits)
    EXPECT_EQ(digest_in_pieces(msg, split), expected);
}

TEST_F(Sm3Commands, EmptyMessage)
{
  EXPECT_EQ(digest_in_pieces({}, {}), openssl_sm3({}));
}

TEST_F(Sm3Commands, BlobAfterInitHoldsZeroCountersTheInitialValueAndZeros)
{
  ASSERT_EQ(init(), TEE_SUCCESS);
  EXPECT_EQ(le32(blob, 0), 0u);
  EXPECT_EQ(le32(blob, 4), 0u);
  const uint32_t iv[8] = { 0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                           0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E };
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(le32(blob, 8 + 4 * i), iv[i]) << "word " << i;
  EXPECT_EQ(bytes(blob.begin() + 40, blob.end()), bytes(88, 0));
}

TEST_F(Sm3Commands, BlobCountsBytesAndKeepsThePendingBlock)
{
  ASSERT_EQ(init(), TEE_SUCCESS);
  const bytes msg = random_bytes(70);
  ASSERT_EQ(update(msg.data(), msg.size()), TEE_SUCCESS);
  EXPECT_EQ(le32(blob, 0), 70u);
  EXPECT_EQ(le32(blob, 4), 0u);
  EXPECT_EQ(bytes(blob.begin() + 40, blob.begin() + 46), bytes(msg.begin() + 64, msg.end()));
  EXPECT_EQ(bytes(blob.begin() + 104, blob.end()), bytes(24, 0));
}

TEST_F(Sm3Commands, EmptyUpdateReturnsTheBlobUnchanged)
{
  ASSERT_EQ(init(), TEE_SUCCESS);
  const bytes msg = random_bytes(10);
  ASSERT_EQ(update(msg.data(), msg.size()), TEE_SUCCESS);
  const bytes before = blob;
  uint8_t unused = 0;
  ASSERT_EQ(update(&unused, 0), TEE_SUCCESS);
  EXPECT_EQ(blob, before);
}

TEST_F(Sm3Commands, SuccessfulCommandsWriteOnlyTheContextLine)
{
  const bytes msg = random_bytes(5);
  EXPECT_THAT(trace_lines_of([&] { init(); }), ElementsAre("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 11",
                                                           "D/TA: sm3_get_context:<n> sm3_context"));
  EXPECT_THAT(
      trace_lines_of([&] { update(msg.data(), msg.size()); }),
      ElementsAre("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 12", "D/TA: sm3_get_context:<n> sm3_context"));
}

TEST_F(Sm3Commands, ASavedBlobResumesTheStream)
{
  const bytes msg = random_bytes(150);
  ASSERT_EQ(init(), TEE_SUCCESS);
  ASSERT_EQ(update(msg.data(), 100), TEE_SUCCESS);
  const bytes saved = blob;
  ASSERT_EQ(update(msg.data() + 100, 50), TEE_SUCCESS);
  const bytes first = final_digest();
  blob = saved;
  ASSERT_EQ(update(msg.data() + 100, 50), TEE_SUCCESS);
  EXPECT_EQ(final_digest(), first);
  EXPECT_EQ(first, openssl_sm3(msg));
}

/* A refused SM3 request: the command, its types word, P0's size and P1's. */
struct sm3_refusal {
  uint32_t command;
  uint32_t types;
  uint32_t context_size;
  uint32_t second_size;
  const char *line;
};

class Sm3Refusal : public TaTest, public testing::WithParamInterface<sm3_refusal> {};

TEST_P(Sm3Refusal, WritesItsLineAndNoParameter)
{
  const sm3_refusal &c = GetParam();
  bytes context(200, 0x11), second(64, 0x22);
  params4 params = no_params();
  params.p[0] = memref(context.data(), c.context_size);
  if (c.command != CMD_SM3_INIT)
    params.p[1] = memref(second.data(), c.second_size);
  params.p[3] = value(0xA5A5A5A5u, 0x5A5A5A5Au);
  const params4 sent = params;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = invoke(c.command, c.types, params); });
  EXPECT_EQ(res, TEE_ERROR_BAD_PARAMETERS);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], c.line);
  EXPECT_TRUE(same_params(params, sent));
  EXPECT_EQ(context, bytes(200, 0x11));
  EXPECT_EQ(second, bytes(64, 0x22));
}

INSTANTIATE_TEST_SUITE_P(
    ContextAndDigestSizes, Sm3Refusal,
    testing::Values(
        sm3_refusal{ 11, 0x2006, 127, 0, "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 127" },
        sm3_refusal{ 11, 0x2006, 129, 0, "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 129" },
        sm3_refusal{ 12, 0x2057, 127, 3, "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 127" },
        sm3_refusal{ 12, 0x2057, 129, 3, "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 129" },
        sm3_refusal{ 13, 0x2065, 127, 32, "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 127" },
        sm3_refusal{ 13, 0x2065, 129, 32, "E/TA: sm3_get_context:<n> sm3 need context with size 128 got 129" },
        sm3_refusal{ 13, 0x2065, 128, 31, "E/TA: do_crypto_sm3_do_final:<n> sm3 digest need buffer size 32 got 31" },
        sm3_refusal{ 13, 0x2065, 128, 33, "E/TA: do_crypto_sm3_do_final:<n> sm3 digest need buffer size 32 got 33" },
        /* The digest buffer is looked at before the context. */
        sm3_refusal{ 13, 0x2065, 127, 31, "E/TA: do_crypto_sm3_do_final:<n> sm3 digest need buffer size 32 got 31" }));

TEST_F(Sm3Commands, PieceBeyondTheSignedLengthRangeIsRefusedNotDropped)
{
  ASSERT_EQ(init(), TEE_SUCCESS);
  const bytes before = blob;
  uint8_t data[1] = { 0 };
  params4 params = no_params();
  params.p[0] = memref(blob);
  /* Claimed size only: the handler must refuse before reading the data. */
  params.p[1] = memref(data, 0x80000000u);
  params.p[3] = value(0xA5A5A5A5u, 0);
  const params4 sent = params;
  EXPECT_EQ(do_crypto_sm3_update(0x2057, params.p), TEE_ERROR_BAD_PARAMETERS);
  EXPECT_TRUE(same_params(params, sent));
  EXPECT_EQ(blob, before);
}

}  // namespace
