/*
 * random_requests.h - random TEE requests for the robustness suites of the
 * TAs: a seeded generator, memory references whose sizes sit on the
 * boundaries handlers check, each in a heap buffer of exactly its size (so
 * AddressSanitizer reports any byte read or written past it), and a snapshot
 * of what the client sent, to tell what the TA changed.
 *
 * Not constant-time, not thread-safe: test code only.
 */
#ifndef TA_TESTS_RANDOM_REQUESTS_H
#define TA_TESTS_RANDOM_REQUESTS_H

#include "tee_ta_api.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class request_rng {
 public:
  explicit request_rng(uint64_t seed) : gen_(seed) {}
  /* Uniform in [0, n); n > 0. */
  uint32_t below(uint32_t n);
  /* True with probability p/100. */
  bool percent(uint32_t p) { return below(100) < p; }
  uint32_t word();
  std::vector<uint8_t> bytes(size_t n);
  /* A size from the boundary table (0, 1, 15, 16, 17, 31, 32, 33, ... 4097)
   * most of the time, else uniform in [0, 8192]. */
  uint32_t boundary_size();
  /* A value word: 0, 1, 2, a boundary size, all ones or anything. */
  uint32_t value_word();
  /* expected most of the time; otherwise expected with one of its four
   * nibbles replaced by a different one (codes 4 and 8..15 included). */
  uint32_t types_near(uint32_t expected);
  /* One byte of b (non-empty) changed to a different value. */
  void flip_one_byte(std::vector<uint8_t> &b);

 private:
  std::mt19937_64 gen_;
};

/* One request: command, types word and four parameters whose memory
 * references point into buffer[i], owned here. */
struct fuzz_request {
  uint32_t command = 0;
  uint32_t types = 0;
  std::vector<uint8_t> buffer[TEE_NUM_PARAMS];
  TEE_Param params[TEE_NUM_PARAMS] = {};

  bool is_memref(int i) const;
  /* Parameter i as a memref over a fresh buffer holding content; an empty
   * content gives a null buffer of size 0. */
  void set_memref(int i, const std::vector<uint8_t> &content);
  /* Parameter i as a memref of size n with random content. */
  void set_random_memref(request_rng &rng, int i, uint32_t n);
  void set_value(int i, uint32_t a, uint32_t b);
  /* Every parameter filled as types says: memrefs of boundary sizes with
   * random content (sometimes null with size 0), values of value_word(). */
  void fill_by_types(request_rng &rng);
  /* Bytes of memref i as the TA left them (its size, cut at its buffer). */
  std::vector<uint8_t> output(int i) const;
  /* "command 0x5 types 0x2655 P0 memref(96) P1 null memref(0) P2 value(0x1, 0x2) ..." */
  std::string describe() const;
};

/* What the client sent: the parameters and a copy of every buffer. */
struct request_snapshot {
  explicit request_snapshot(const fuzz_request &r);
  TEE_Param params[TEE_NUM_PARAMS];
  std::vector<uint8_t> contents[TEE_NUM_PARAMS];
};

/* "" when the TA changed nothing the client sent; else the first change
 * found. With p3_status_reset, P3.a may have become 0 when P3 is a value
 * output (a TA that clears the status word before it checks anything). */
std::string changes_to(const request_snapshot &sent, const fuzz_request &now, bool p3_status_reset = false);

/* "" when no MEMREF_INPUT parameter changed (buffer, size or bytes): input
 * buffers are never the TA's to write. */
std::string input_changes(const request_snapshot &sent, const fuzz_request &now);

/* "" when no memref claims more bytes than its buffer holds. */
std::string oversized_outputs(const request_snapshot &sent, const fuzz_request &now);

/* Name of a TEE result for messages: "TEE_ERROR_SHORT_BUFFER" or the hex word. */
std::string result_name(TEE_Result res);

#endif /* TA_TESTS_RANDOM_REQUESTS_H */
