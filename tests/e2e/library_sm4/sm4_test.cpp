// The SM4 stream through the library and teesim's crypto_engine, against
// OpenSSL SM4 with PKCS#7 padding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/openssl_oracle.h"
#include "vorlu_tee_client.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                          0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
const uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

Bytes pattern(size_t n) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

Bytes take(VORLU_TEE_DATA &d) {
  Bytes b(d.dptr, d.dptr + d.dsize);
  free(d.dptr);
  d = VORLU_TEE_DATA{};
  return b;
}

ALGO_SM4_CTX *open_stream(ALGO_SM4_OP_MODE mode, ALGO_SM4_OP_TYPE type) {
  ALGO_SM4_CTX *ctx = nullptr;
  EXPECT_EQ(vorlu_tee_algo_sm4_init(&ctx, mode, type, kKey, mode == SM4_MODE_CBC ? kIv : nullptr), 0u);
  return ctx;
}

// Runs data through one stream in pieces of `piece` bytes, the last with flag 1.
Bytes run_stream(ALGO_SM4_OP_MODE mode, ALGO_SM4_OP_TYPE type, const Bytes &data, size_t piece) {
  ALGO_SM4_CTX *ctx = open_stream(mode, type);
  if (ctx == nullptr) return {};
  Bytes out;
  for (size_t off = 0; off < data.size(); off += piece) {
    const size_t n = std::min(piece, data.size() - off);
    const uint32_t last = off + n == data.size() ? 1 : 0;
    VORLU_TEE_DATA o{};
    EXPECT_EQ(
        vorlu_tee_algo_sm4_update(
            ctx, type, VORLU_TEE_DATA{const_cast<uint8_t *>(data.data()) + off, static_cast<uint32_t>(n)}, last, &o),
        0u);
    const Bytes b = take(o);
    out.insert(out.end(), b.begin(), b.end());
  }
  free(ctx);
  return out;
}

TEST(LibrarySm4, OneMebibyteMatchesOpenSslBothWays) {
  const Bytes data = pattern(1u << 20);
  for (ALGO_SM4_OP_MODE mode : {SM4_MODE_ECB, SM4_MODE_CBC}) {
    const bool cbc = mode == SM4_MODE_CBC;
    const Bytes expected = openssl_sm4(cbc, true, kKey, cbc ? kIv : nullptr, data, true);
    EXPECT_EQ(run_stream(mode, SM4_CRYPTO_ENCRYPT, data, 4096), expected) << "mode " << mode;
    EXPECT_EQ(run_stream(mode, SM4_CRYPTO_DECRYPT, expected, 4096), data) << "mode " << mode;
  }
}

TEST(LibrarySm4, ShortAndBlockAlignedLastPieces) {
  const Bytes five = pattern(5);
  const Bytes c5 = run_stream(SM4_MODE_ECB, SM4_CRYPTO_ENCRYPT, five, 16);
  ASSERT_EQ(c5.size(), 16u);
  EXPECT_EQ(c5, openssl_sm4(false, true, kKey, nullptr, five, true));
  EXPECT_EQ(run_stream(SM4_MODE_ECB, SM4_CRYPTO_DECRYPT, c5, 16), five);
  // A whole block gets a whole block of padding: E(sixteen 0x10) in ECB.
  const Bytes sixteen = pattern(16);
  const Bytes c16 = run_stream(SM4_MODE_ECB, SM4_CRYPTO_ENCRYPT, sixteen, 16);
  ASSERT_EQ(c16.size(), 32u);
  EXPECT_EQ(Bytes(c16.begin() + 16, c16.end()), openssl_sm4(false, true, kKey, nullptr, Bytes(16, 0x10), false));
  EXPECT_EQ(c16, openssl_sm4(false, true, kKey, nullptr, sixteen, true));
  EXPECT_EQ(run_stream(SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, sixteen, 16),
            openssl_sm4(true, true, kKey, kIv, sixteen, true));
}

TEST(LibrarySm4, LastPieceOf4096BytesIsOneBufferOf4112) {
  const Bytes data = pattern(4096);
  ALGO_SM4_CTX *ctx = open_stream(SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT);
  ASSERT_NE(ctx, nullptr);
  VORLU_TEE_DATA out{};
  ASSERT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{const_cast<uint8_t *>(data.data()), 4096},
                                      1, &out),
            0u);
  const Bytes cipher = take(out);
  free(ctx);
  ASSERT_EQ(cipher.size(), 4112u);
  EXPECT_EQ(cipher, openssl_sm4(true, true, kKey, kIv, data, true));
  // Back as 4096 bytes with flag 0, then the padding block alone.
  ctx = open_stream(SM4_MODE_CBC, SM4_CRYPTO_DECRYPT);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT,
                                      VORLU_TEE_DATA{const_cast<uint8_t *>(cipher.data()), 4096}, 0, &out),
            0u);
  EXPECT_EQ(take(out), data);
  out = VORLU_TEE_DATA{reinterpret_cast<uint8_t *>(8), 8};
  EXPECT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT,
                                      VORLU_TEE_DATA{const_cast<uint8_t *>(cipher.data()) + 4096, 16}, 1, &out),
            0u);
  EXPECT_EQ(out.dptr, nullptr);
  EXPECT_EQ(out.dsize, 0u);
  free(ctx);
}

TEST(LibrarySm4, RefusedPieceLengthsKeepTheStreamOpen) {
  Bytes buf = pattern(32);
  ALGO_SM4_CTX *ctx = open_stream(SM4_MODE_CBC, SM4_CRYPTO_DECRYPT);
  ASSERT_NE(ctx, nullptr);
  VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
  EXPECT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf.data(), 15}, 0, &out),
            VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf.data(), 20}, 1, &out),
            VT_ERR_BAD_LENGTH);
  EXPECT_EQ(out.dptr, reinterpret_cast<uint8_t *>(8));
  // Still open: a whole-block piece goes through.
  ASSERT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf.data(), 16}, 0, &out), 0u);
  EXPECT_EQ(take(out), openssl_sm4(true, false, kKey, kIv, Bytes(buf.begin(), buf.begin() + 16), false));
  // The same block again as the last piece: its padding decides, as
  // OpenSSL's decryption of the two blocks does.
  Bytes twice(buf.begin(), buf.begin() + 16);
  twice.insert(twice.end(), buf.begin(), buf.begin() + 16);
  const VT_Result expected = openssl_sm4_unpadded(true, kKey, kIv, twice) ? 0u : VT_ERR_SM4_BAD_PADDING;
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf.data(), 16}, 1, &out), expected);
  testing::internal::GetCapturedStderr();
  free(out.dptr);
  // Ended: refused without touching the closed session.
  EXPECT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{buf.data(), 16}, 1, &out),
            TEEC_ERROR_BAD_STATE);
  free(ctx);
  // A last encryption piece of 20 bytes is padded to 32.
  const Bytes twenty(buf.begin(), buf.begin() + 20);
  EXPECT_EQ(run_stream(SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, twenty, 20), openssl_sm4(true, true, kKey, kIv, twenty, true));
}

TEST(LibrarySm4, InitRefusesModeAndTypeOutOfRangeAndEcbNeedsNoIv) {
  ALGO_SM4_CTX *ctx = reinterpret_cast<ALGO_SM4_CTX *>(8);
  EXPECT_EQ(vorlu_tee_algo_sm4_init(&ctx, SM4_MODE_MAX, SM4_CRYPTO_ENCRYPT, kKey, kIv), VT_ERR_BAD_PARAM);
  EXPECT_EQ(vorlu_tee_algo_sm4_init(&ctx, SM4_MODE_CBC, SM4_CRYPTO_MAX, kKey, kIv), VT_ERR_BAD_PARAM);
  EXPECT_EQ(ctx, reinterpret_cast<ALGO_SM4_CTX *>(8));
  const Bytes data = pattern(40);
  EXPECT_EQ(run_stream(SM4_MODE_ECB, SM4_CRYPTO_ENCRYPT, data, 40),
            openssl_sm4(false, true, kKey, nullptr, data, true));
}

TEST(LibrarySm4, CbcChainingCarriesAcrossUpdates) {
  const Bytes data = pattern(48);
  const Bytes whole = run_stream(SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, data, 48);
  ASSERT_EQ(whole.size(), 64u);
  EXPECT_EQ(run_stream(SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, data, 16), whole);
}

// Decrypts cipher as one stream in pieces of up to 4096 bytes with `key`;
// the result of the last piece, and every output joined in *plain.
VT_Result decrypt_stream(ALGO_SM4_OP_MODE mode, const uint8_t *key, const Bytes &cipher, Bytes *plain) {
  ALGO_SM4_CTX *ctx = nullptr;
  EXPECT_EQ(vorlu_tee_algo_sm4_init(&ctx, mode, SM4_CRYPTO_DECRYPT, key, mode == SM4_MODE_CBC ? kIv : nullptr), 0u);
  if (ctx == nullptr) return VT_ERR_BAD_PARAM;
  plain->clear();
  VT_Result r = 0;
  for (size_t off = 0; off < cipher.size(); off += 4096) {
    const size_t n = std::min<size_t>(4096, cipher.size() - off);
    const uint32_t last = off + n == cipher.size() ? 1 : 0;
    VORLU_TEE_DATA o{reinterpret_cast<uint8_t *>(8), 8};
    r = vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT,
                                  VORLU_TEE_DATA{const_cast<uint8_t *>(cipher.data()) + off, static_cast<uint32_t>(n)},
                                  last, &o);
    if (r != 0) {
      EXPECT_EQ(o.dptr, nullptr);
      EXPECT_EQ(o.dsize, 0u);
      break;
    }
    const Bytes b = take(o);
    plain->insert(plain->end(), b.begin(), b.end());
  }
  free(ctx);
  return r;
}

// What OpenSSL refuses is refused, with VT_ERR_SM4_BAD_PADDING and no last
// output; what it accepts comes back as OpenSSL decrypts it.
void expect_like_openssl(ALGO_SM4_OP_MODE mode, const uint8_t *key, const Bytes &cipher, const std::string &what) {
  const bool cbc = mode == SM4_MODE_CBC;
  const std::optional<Bytes> expected = openssl_sm4_unpadded(cbc, key, cbc ? kIv : nullptr, cipher);
  Bytes plain;
  testing::internal::CaptureStderr();  // the transport's line of the refusal
  const VT_Result r = decrypt_stream(mode, key, cipher, &plain);
  testing::internal::GetCapturedStderr();
  if (expected) {
    EXPECT_EQ(r, 0u) << what;
    EXPECT_EQ(plain, *expected) << what;
  } else {
    EXPECT_EQ(r, VT_ERR_SM4_BAD_PADDING) << what;
    // Only the pieces before the last were handed out.
    EXPECT_EQ(plain.size(), (cipher.size() - 1) / 4096 * 4096) << what;
  }
}

TEST(LibrarySm4, WrongKeysDecryptOnlyWhereOpenSslDecrypts) {
  // With a wrong key the last block is noise: OpenSSL refuses nearly all of
  // them, and accepts the few that happen to end in good padding.
  std::mt19937 rng(7);
  int refused = 0;
  for (ALGO_SM4_OP_MODE mode : {SM4_MODE_ECB, SM4_MODE_CBC}) {
    const bool cbc = mode == SM4_MODE_CBC;
    const Bytes cipher = openssl_sm4(cbc, true, kKey, cbc ? kIv : nullptr, pattern(5), true);
    for (int i = 0; i < 150; i++) {
      uint8_t wrong[16];
      for (uint8_t &b : wrong) b = static_cast<uint8_t>(rng());
      expect_like_openssl(mode, wrong, cipher, "wrong key " + std::to_string(i));
      refused += openssl_sm4_unpadded(cbc, wrong, cbc ? kIv : nullptr, cipher) ? 0 : 1;
    }
  }
  EXPECT_GT(refused, 250);
}

TEST(LibrarySm4, EveryBadPaddingShapeIsRefused) {
  struct Shape {
    const char *name;
    size_t at;  // the byte of the last block to set, from its start
    uint8_t value;
  };
  // Over a good padding of 4 (bytes 12 to 15 of value 4) or of 16.
  const Shape over_four[] = {{"zero", 15, 0x00},        {"seventeen", 15, 17},    {"0xFF", 15, 0xFF},
                             {"five over four", 15, 5}, {"unequal at 12", 12, 3}, {"unequal at 13", 13, 0x84},
                             {"unequal at 14", 14, 0}};
  for (ALGO_SM4_OP_MODE mode : {SM4_MODE_ECB, SM4_MODE_CBC}) {
    const bool cbc = mode == SM4_MODE_CBC;
    for (const Shape &shape : over_four) {
      Bytes plain = pattern(48);
      for (size_t i = 44; i < 48; i++) plain[i] = 4;
      plain[32 + shape.at] = shape.value;
      const Bytes cipher = openssl_sm4(cbc, true, kKey, cbc ? kIv : nullptr, plain, false);
      ASSERT_FALSE(openssl_sm4_unpadded(cbc, kKey, cbc ? kIv : nullptr, cipher)) << shape.name;
      expect_like_openssl(mode, kKey, cipher, shape.name);
    }
    for (size_t at = 0; at < 15; at++) {
      Bytes plain(32, 0x10);
      plain[16 + at] = 0x0F;
      expect_like_openssl(mode, kKey, openssl_sm4(cbc, true, kKey, cbc ? kIv : nullptr, plain, false),
                          "sixteen, unequal at " + std::to_string(at));
    }
  }
}

TEST(LibrarySm4, CutCiphertextsAreRefusedAsOpenSslRefusesThem) {
  // Cut on block boundaries, a ciphertext ends in a block of plaintext that
  // is not padding; the whole 4112-byte ciphertext of 4100 bytes decrypts.
  const Bytes data = pattern(4100);
  for (ALGO_SM4_OP_MODE mode : {SM4_MODE_ECB, SM4_MODE_CBC}) {
    const bool cbc = mode == SM4_MODE_CBC;
    const Bytes cipher = openssl_sm4(cbc, true, kKey, cbc ? kIv : nullptr, data, true);
    for (size_t cut : {size_t{16}, size_t{32}, size_t{2048}, size_t{4096}, size_t{4112}}) {
      const Bytes head(cipher.begin(), cipher.begin() + static_cast<std::ptrdiff_t>(cut));
      expect_like_openssl(mode, kKey, head, "cut to " + std::to_string(cut));
    }
  }
}

TEST(LibrarySm4, AWholeBlockOfPaddingLeavesNoLastOutput) {
  // Sixteen bytes of plaintext: the last block is all padding.
  const Bytes sixteen = pattern(16);
  for (ALGO_SM4_OP_MODE mode : {SM4_MODE_ECB, SM4_MODE_CBC}) {
    const bool cbc = mode == SM4_MODE_CBC;
    const Bytes cipher = openssl_sm4(cbc, true, kKey, cbc ? kIv : nullptr, sixteen, true);
    ASSERT_EQ(cipher.size(), 32u);
    ALGO_SM4_CTX *ctx = open_stream(mode, SM4_CRYPTO_DECRYPT);
    ASSERT_NE(ctx, nullptr);
    VORLU_TEE_DATA out{};
    ASSERT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT,
                                        VORLU_TEE_DATA{const_cast<uint8_t *>(cipher.data()), 16}, 0, &out),
              0u);
    EXPECT_EQ(take(out), sixteen);
    out = VORLU_TEE_DATA{reinterpret_cast<uint8_t *>(8), 8};
    EXPECT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT,
                                        VORLU_TEE_DATA{const_cast<uint8_t *>(cipher.data()) + 16, 16}, 1, &out),
              0u);
    EXPECT_EQ(out.dptr, nullptr);
    EXPECT_EQ(out.dsize, 0u);
    free(ctx);
  }
}

TEST(LibrarySm4, ARefusedPaddingEndsTheStreamAndReleasesTheSession) {
  Bytes plain = pattern(16);
  plain[15] = 0;
  const Bytes cipher = openssl_sm4(false, true, kKey, nullptr, plain, false);
  ALGO_SM4_CTX *ctx = open_stream(SM4_MODE_ECB, SM4_CRYPTO_DECRYPT);
  ASSERT_NE(ctx, nullptr);
  VORLU_TEE_DATA out{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{const_cast<uint8_t *>(cipher.data()), 16},
                                      1, &out),
            VT_ERR_SM4_BAD_PADDING);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_DECRYPT, VORLU_TEE_DATA{const_cast<uint8_t *>(cipher.data()), 16},
                                      1, &out),
            TEEC_ERROR_BAD_STATE);
  free(ctx);
  VORLU_TEE_DATA random{};
  ASSERT_EQ(vorlu_tee_algo_random(8, &random), 0u);
  free(random.dptr);
}

TEST(LibrarySm4, OpenStreamHoldsTheOnlySession) {
  // The stream's own thread waits for itself: its call fails after the bound.
  setenv("VORLU_TEE_BUSY_WAIT_MS", "50", 1);
  ALGO_SM4_CTX *ctx = open_stream(SM4_MODE_ECB, SM4_CRYPTO_ENCRYPT);
  ASSERT_NE(ctx, nullptr);
  VORLU_TEE_DATA random{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_random(8, &random), TEEC_ERROR_BUSY);
  testing::internal::GetCapturedStderr();
  Bytes last = pattern(3);
  VORLU_TEE_DATA out{};
  ASSERT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{last.data(), 3}, 1, &out), 0u);
  free(out.dptr);
  free(ctx);
  ctx = open_stream(SM4_MODE_ECB, SM4_CRYPTO_ENCRYPT);  // the last piece released the session
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(vorlu_tee_algo_sm4_update(ctx, SM4_CRYPTO_ENCRYPT, VORLU_TEE_DATA{last.data(), 3}, 1, &out), 0u);
  free(out.dptr);
  free(ctx);
}

TEST(LibrarySm4, AbortedStreamLeavesCryptoEngineFreeAtOnce) {
  // No waiting: a call that found crypto_engine still held would fail.
  setenv("VORLU_TEE_BUSY_WAIT_MS", "0", 1);
  for (ALGO_SM4_OP_TYPE type : {SM4_CRYPTO_ENCRYPT, SM4_CRYPTO_DECRYPT}) {
    ALGO_SM4_CTX *ctx = open_stream(SM4_MODE_CBC, type);
    ASSERT_NE(ctx, nullptr);
    Bytes piece = pattern(32);
    VORLU_TEE_DATA out{};
    ASSERT_EQ(vorlu_tee_algo_sm4_update(ctx, type, VORLU_TEE_DATA{piece.data(), 32}, 0, &out), 0u);
    free(out.dptr);
    vorlu_tee_algo_sm4_abort(ctx);
    free(ctx);
    VORLU_TEE_DATA random{};
    ASSERT_EQ(vorlu_tee_algo_random(8, &random), 0u) << type;
    free(random.dptr);
  }
  const Bytes plain = pattern(100);
  EXPECT_EQ(run_stream(SM4_MODE_CBC, SM4_CRYPTO_ENCRYPT, plain, 4096), openssl_sm4(true, true, kKey, kIv, plain, true));
  unsetenv("VORLU_TEE_BUSY_WAIT_MS");
}

}  // namespace
