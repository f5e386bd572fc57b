// SM3 and SM4 streams of libvorlu_tee held by objects, so that a stream the
// tool gives up (a read or write error half-way, a refused piece) is
// aborted: an open stream holds the only session crypto_engine admits, and
// its state is wiped. While a stream holds crypto_engine, the pipes on
// standard input and output are marked as stream_opening.h tells.
//
// A stream opens its session at its first piece (or, for SM3, at finalize),
// not when it is made: a stream reading a pipe takes crypto_engine only once
// the program writing into the pipe has given it something, so that this
// program may use crypto_engine first (`vorlu-tee random 32 | vorlu-tee sm3`).
// Failures throw ToolError naming `what`.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bytes.h"
#include "library.h"
#include "stream_opening.h"

// Largest piece one update carries.
inline constexpr size_t stream_piece_size = 4096;

class Sm3Stream {
 public:
  explicit Sm3Stream(std::string what);
  ~Sm3Stream();
  Sm3Stream(const Sm3Stream &) = delete;
  Sm3Stream &operator=(const Sm3Stream &) = delete;

  // Absorbs 1 to 4096 bytes.
  void update(std::span<const uint8_t> piece);
  // The digest of everything absorbed; ends the stream.
  Bytes finalize();

 private:
  void open();

  std::string what_;
  ALGO_SM3_CTX *ctx_ = nullptr;
  PipeMarks marks_;
};

class Sm4Stream {
 public:
  // key (16 bytes) and, in CBC mode, iv (16 bytes) are read when the stream
  // opens, at its first piece: they must stay valid until then.
  Sm4Stream(std::string what, ALGO_SM4_OP_MODE mode, ALGO_SM4_OP_TYPE type, const uint8_t *key, const uint8_t *iv);
  ~Sm4Stream();
  Sm4Stream(const Sm4Stream &) = delete;
  Sm4Stream &operator=(const Sm4Stream &) = delete;

  // One piece of 1 to 4096 bytes, whole blocks unless it is the last piece
  // of an encryption; `last` pads (encryption) or unpads (decryption) and
  // ends the stream. Returns the piece's output, possibly empty. A last
  // piece whose padding does not hold throws "bad decrypt: wrong key or
  // damaged ciphertext".
  Bytes update(std::span<const uint8_t> piece, bool last);

 private:
  void open();

  std::string what_;
  ALGO_SM4_OP_MODE mode_;
  ALGO_SM4_OP_TYPE type_;
  const uint8_t *key_;
  const uint8_t *iv_;
  ALGO_SM4_CTX *ctx_ = nullptr;
  PipeMarks marks_;
};
