// Recorded results of the SM2 operations, reproduced byte for byte: key
// derivations, signatures (the core with a given e and the full signing with
// the identity digest), verification outcomes, scalar multiplications,
// encryptions with a fixed k (0x04 || C1 || C3 || C2) and decryptions, with
// the refused and degenerate inputs among them. Each file in golden/ holds
// one operation, one case a line; its first line names the fields. Hex
// strings, "-" for an empty one; TRACE is the hex of the trace output. Output
// buffers start filled with a5 bytes, so the files also record what a call
// leaves untouched.
#include "sm2_curve.h"
#include "sm2_encrypt.h"
#include "sm2_mul.h"
#include "sm2_sign.h"
#include "teesim_ta_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes unhex(const std::string &s)
{
  Bytes out;
  if (s == "-")
    return out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

std::string hex(const Bytes &b)
{
  if (b.empty())
    return "-";
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

std::string hex(const std::string &text)
{
  return hex(Bytes(text.begin(), text.end()));
}

struct Case {
  int line;
  std::vector<std::string> fields;  // without the kind

  Bytes bytes(size_t i) const { return unhex(fields.at(i)); }
  int number(size_t i) const { return std::stoi(fields.at(i)); }
  const std::string &text(size_t i) const { return fields.at(i); }
};

// The cases of golden/NAME.txt, each line's first word checked to be NAME.
std::vector<Case> load(const std::string &name, size_t field_count)
{
  std::ifstream in(std::string(SM2_GOLDEN_DIR) + "/" + name + ".txt");
  if (!in)
    throw std::runtime_error("cannot open golden/" + name + ".txt");
  std::vector<Case> cases;
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string kind, w;
    words >> kind;
    Case c{ number, {} };
    while (words >> w)
      c.fields.push_back(w);
    if (kind != name || c.fields.size() != field_count)
      throw std::runtime_error("golden/" + name + ".txt line " + std::to_string(number) + " is malformed");
    cases.push_back(c);
  }
  if (cases.empty())
    throw std::runtime_error("golden/" + name + ".txt holds no case");
  return cases;
}

// Runs f with the trace output captured; returns the output as hex.
template <class F> std::string traced(F &&f)
{
  testing::internal::CaptureStderr();
  f();
  return hex(testing::internal::GetCapturedStderr());
}

Bytes filled(size_t n)
{
  return Bytes(n, 0xa5);
}

TEST(Sm2Golden, KeyDerivation)
{
  for (const Case &c : load("keypair", 4)) {
    SCOPED_TRACE("keypair.txt line " + std::to_string(c.line));
    Bytes priv = c.bytes(0), pub = filled(64);
    int result = 0;
    std::string trace = traced([&] { result = sm2_keypair_from_random(pub.data(), priv.data()); });
    EXPECT_EQ(result, c.number(1));
    if (result == 1) {
      EXPECT_EQ(hex(pub), c.text(2));
    }
    EXPECT_EQ(trace, c.text(3));
  }
}

TEST(Sm2Golden, SigningWithTheIdentityDigest)
{
  for (const Case &c : load("sign", 6)) {
    SCOPED_TRACE("sign.txt line " + std::to_string(c.line));
    Bytes priv = c.bytes(0), k = c.bytes(1), msg = c.bytes(2), sig = filled(64);
    int result = 0;
    std::string trace = traced([&] {
      result = sm2_sign_message(sig.data(), msg.data(), static_cast<int32_t>(msg.size()), "", 1, priv.data(), k.data());
    });
    EXPECT_EQ(result, c.number(3));
    EXPECT_EQ(hex(sig), c.text(4));
    EXPECT_EQ(trace, c.text(5));
  }
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
}

TEST(Sm2Golden, SigningCore)
{
  for (const Case &c : load("signcore", 6)) {
    SCOPED_TRACE("signcore.txt line " + std::to_string(c.line));
    Bytes d = c.bytes(0), k = c.bytes(1), e = c.bytes(2), sig = filled(64);
    int result = 0;
    std::string trace = traced([&] { result = sm2_sign_core(sig.data(), d.data(), k.data(), e.data()); });
    EXPECT_EQ(result, c.number(3));
    if (result == 1) {
      EXPECT_EQ(hex(sig), c.text(4));
    }
    EXPECT_EQ(trace, c.text(5));
  }
}

TEST(Sm2Golden, Verification)
{
  for (const Case &c : load("verify", 5)) {
    SCOPED_TRACE("verify.txt line " + std::to_string(c.line));
    Bytes pub = c.bytes(0), msg = c.bytes(1), sig = c.bytes(2);
    int result = 0;
    std::string trace = traced([&] {
      result = sm2_verify_message(sig.data(), msg.data(), static_cast<int32_t>(msg.size()), "", 1, pub.data());
    });
    EXPECT_EQ(result, c.number(3));
    EXPECT_EQ(trace, c.text(4));
  }
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
}

TEST(Sm2Golden, VerificationCore)
{
  for (const Case &c : load("verifycore", 5)) {
    SCOPED_TRACE("verifycore.txt line " + std::to_string(c.line));
    Bytes pub = c.bytes(0), e = c.bytes(1), sig = c.bytes(2);
    int result = 0;
    std::string trace = traced([&] { result = sm2_verify_core(pub.data(), e.data(), sig.data()); });
    EXPECT_EQ(result, c.number(3));
    EXPECT_EQ(trace, c.text(4));
  }
}

TEST(Sm2Golden, ScalarMultiplication)
{
  for (const Case &c : load("multiply", 5)) {
    SCOPED_TRACE("multiply.txt line " + std::to_string(c.line));
    Bytes k = c.bytes(0), xy = c.bytes(1), out = filled(64);
    sm2_scalar scalar;
    sm2_apoint point, product;
    sm2_scalar_set_b32(&scalar, k.data(), NULL);
    sm2_point_from_bytes(&point, xy.data());
    int result = 0;
    std::string trace = traced([&] { result = sm2_mul_point(&product, &point, &scalar); });
    sm2_point_to_bytes(out.data(), &product);
    EXPECT_EQ(result, c.number(2));
    EXPECT_EQ(hex(out), c.text(3));
    EXPECT_EQ(trace, c.text(4));
  }
}

TEST(Sm2Golden, EncryptionWithAFixedNonce)
{
  for (const Case &c : load("encrypt", 8)) {
    SCOPED_TRACE("encrypt.txt line " + std::to_string(c.line));
    Bytes pub = c.bytes(0), k = c.bytes(1), msg = c.bytes(2);
    uint32_t capacity = static_cast<uint32_t>(c.number(3)), len = capacity;
    Bytes out = filled(capacity);
    int result = 0;
    std::string trace = traced([&] {
      result = sm2_encrypt_core(out.data(), &len, pub.data(), k.data(), msg.empty() ? nullptr : msg.data(),
                                static_cast<int32_t>(msg.size()));
    });
    EXPECT_EQ(result, c.number(4));
    EXPECT_EQ(len, static_cast<uint32_t>(c.number(5)));
    EXPECT_EQ(hex(out), c.text(6));
    EXPECT_EQ(trace, c.text(7));
  }
}

TEST(Sm2Golden, Decryption)
{
  for (const Case &c : load("decrypt", 7)) {
    SCOPED_TRACE("decrypt.txt line " + std::to_string(c.line));
    Bytes priv = c.bytes(0), cipher = c.bytes(1);
    uint32_t capacity = static_cast<uint32_t>(c.number(2)), len = capacity;
    Bytes out = filled(capacity);
    int result = 0;
    std::string trace = traced([&] {
      result = sm2_decrypt_core(out.data(), &len, cipher.data(), static_cast<int32_t>(cipher.size()), priv.data());
    });
    EXPECT_EQ(result, c.number(3));
    EXPECT_EQ(len, static_cast<uint32_t>(c.number(4)));
    EXPECT_EQ(hex(out), c.text(5));
    EXPECT_EQ(trace, c.text(6));
  }
}

}  // namespace
