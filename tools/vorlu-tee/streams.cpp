#include "streams.h"

#include <cstdlib>
#include <utility>

#include "errors.h"
#include "tool_error.h"

namespace {

// The library documents that a stream context's ctx field starts with the
// stream's VORLU_TEE_CTX; closing it through the exported transport function
// is how a stream that will not get its last piece is ended. Called only
// while the library still holds the stream open, and the context is freed
// right after, so it is never used again.
template <typename Context>
void close_abandoned(Context *ctx) {
  terminate_tee_session(reinterpret_cast<VORLU_TEE_CTX *>(ctx->ctx));
}

}  // namespace

Sm3Stream::Sm3Stream(std::string what) : what_(std::move(what)) {
  check_result(vorlu_tee_algo_sm3_init(&ctx_), what_);
  open_ = true;
}

Sm3Stream::~Sm3Stream() {
  if (open_) close_abandoned(ctx_);
  std::free(ctx_);
}

void Sm3Stream::update(std::span<const uint8_t> piece) {
  VT_Result r = vorlu_tee_algo_sm3_update(ctx_, input_data(piece));
  // Past its argument checks a failed update has ended the stream; the tool
  // only sends pieces the checks accept.
  if (r != 0) open_ = false;
  check_result(r, what_);
}

Bytes Sm3Stream::finalize() {
  Bytes digest(32);
  open_ = false;  // finalize ends the stream whatever its result
  check_result(vorlu_tee_algo_sm3_finalize(ctx_, digest.data()), what_);
  return digest;
}

Sm4Stream::Sm4Stream(std::string what, ALGO_SM4_OP_MODE mode, ALGO_SM4_OP_TYPE type, const uint8_t *key,
                     const uint8_t *iv)
    : what_(std::move(what)), type_(type) {
  check_result(vorlu_tee_algo_sm4_init(&ctx_, mode, type, key, iv), what_);
  open_ = true;
}

Sm4Stream::~Sm4Stream() {
  if (open_) close_abandoned(ctx_);
  std::free(ctx_);
}

Bytes Sm4Stream::update(std::span<const uint8_t> piece, bool last) {
  // Refused here rather than by the library, which would leave the stream
  // open and make open_ ambiguous; the destructor then closes it.
  bool whole_blocks_needed = !last || type_ != SM4_CRYPTO_ENCRYPT;
  if (whole_blocks_needed && piece.size() % 16 != 0)
    throw ToolError(what_ + ": the input is not a whole number of 16-byte blocks");
  LibraryBuffer out;
  VT_Result r = vorlu_tee_algo_sm4_update(ctx_, type_, input_data(piece), last ? 1u : 0u, &out.data);
  if (last || r != 0) open_ = false;
  // The words of `openssl enc -d`, for the same cause.
  if (r == VT_ERR_SM4_BAD_PADDING) throw ToolError("bad decrypt: wrong key or damaged ciphertext");
  check_result(r, what_);
  return Bytes(out.bytes().begin(), out.bytes().end());
}
