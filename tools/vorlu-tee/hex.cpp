#include "hex.h"

#include "tool_error.h"

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string to_hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

Bytes from_hex(std::string_view text, std::string_view what) {
  Bytes out;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (is_blank(c)) continue;
    int v = digit_value(c);
    if (v < 0)
      throw ToolError(std::string(what) + ": not a hex string (bad character at offset " + std::to_string(i) + ")");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw ToolError(std::string(what) + ": not a hex string (odd number of digits)");
  return out;
}

bool looks_like_hex(std::span<const uint8_t> bytes) {
  bool any_digit = false;
  for (uint8_t b : bytes) {
    char c = static_cast<char>(b);
    if (digit_value(c) >= 0) {
      any_digit = true;
    } else if (!is_blank(c)) {
      return false;
    }
  }
  return any_digit;
}
