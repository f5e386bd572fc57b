// wiped_bytes.h - a byte vector whose memory is wiped before it goes back to
// the allocator.
//
// Requests and answers carry what clients send and TAs give back: private
// keys, plaintexts, secrets kept in storage. Memory released to the
// allocator keeps its bytes until it is used again, so every buffer of
// teesimd and libteec that holds such a frame is a wiped_bytes: its storage
// is cleared (explicit_bzero, which the compiler may not drop) whenever it
// is released, also when it grows into a larger one. For teesimd and libteec
// alone (the standard library); the TA runtime wipes its own buffers.
#ifndef TEESIM_WIPED_BYTES_H
#define TEESIM_WIPED_BYTES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

namespace teesim {

template <class T>
struct wiping_allocator {
  using value_type = T;

  wiping_allocator() = default;
  template <class U>
  wiping_allocator(const wiping_allocator<U> &) {}

  T *allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T *p, size_t n) {
    explicit_bzero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }

  friend bool operator==(const wiping_allocator &, const wiping_allocator &) { return true; }
};

using wiped_bytes = std::vector<uint8_t, wiping_allocator<uint8_t>>;

}  // namespace teesim

#endif
