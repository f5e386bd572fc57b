#include "streams.h"

#include <cstdlib>
#include <utility>

#include "errors.h"
#include "stream_opening.h"
#include "tool_error.h"

Sm3Stream::Sm3Stream(std::string what) : what_(std::move(what)) {}

void Sm3Stream::open() {
  open_stream([this] { return vorlu_tee_algo_sm3_init(&ctx_); }, what_);
  marks_.take();
}

// Aborting a stream that has ended already does nothing.
Sm3Stream::~Sm3Stream() {
  marks_.release();
  vorlu_tee_algo_sm3_abort(ctx_);
  std::free(ctx_);
}

void Sm3Stream::update(std::span<const uint8_t> piece) {
  if (ctx_ == nullptr) open();
  check_result(vorlu_tee_algo_sm3_update(ctx_, input_data(piece)), what_);
}

Bytes Sm3Stream::finalize() {
  if (ctx_ == nullptr) open();
  Bytes digest(32);
  marks_.release();  // finalize ends the stream whatever its result
  check_result(vorlu_tee_algo_sm3_finalize(ctx_, digest.data()), what_);
  return digest;
}

Sm4Stream::Sm4Stream(std::string what, ALGO_SM4_OP_MODE mode, ALGO_SM4_OP_TYPE type, const uint8_t *key,
                     const uint8_t *iv)
    : what_(std::move(what)), mode_(mode), type_(type), key_(key), iv_(iv) {}

void Sm4Stream::open() {
  open_stream([this] { return vorlu_tee_algo_sm4_init(&ctx_, mode_, type_, key_, iv_); }, what_);
  marks_.take();
}

Sm4Stream::~Sm4Stream() {
  marks_.release();
  vorlu_tee_algo_sm4_abort(ctx_);
  std::free(ctx_);
}

Bytes Sm4Stream::update(std::span<const uint8_t> piece, bool last) {
  // Refused here with its reason rather than by the library's bare
  // VT_ERR_BAD_LENGTH.
  bool whole_blocks_needed = !last || type_ != SM4_CRYPTO_ENCRYPT;
  if (whole_blocks_needed && piece.size() % 16 != 0)
    throw ToolError(what_ + ": the input is not a whole number of 16-byte blocks");
  if (ctx_ == nullptr) open();
  LibraryBuffer out;
  if (last) marks_.release();  // the last piece ends the stream whatever its result
  VT_Result r = vorlu_tee_algo_sm4_update(ctx_, type_, input_data(piece), last ? 1u : 0u, &out.data);
  // The words of `openssl enc -d`, for the same cause.
  if (r == VT_ERR_SM4_BAD_PADDING) throw ToolError("bad decrypt: wrong key or damaged ciphertext");
  check_result(r, what_);
  return Bytes(out.bytes().begin(), out.bytes().end());
}
