// The TA heap: one arena of the TA's data size, carved into 16-byte granules.
// Bookkeeping (the length of each block, kept at its first granule) lives
// outside the arena so that the whole data size is usable. First fit; the
// arenas are small (tens of KiB), so a linear scan is cheap and predictable.

#include <string.h>
#include <sys/mman.h>

#include "tee_ta_api.h"

#include "teesim_ta_core.h"

namespace {

constexpr size_t kGranule = 16;

struct heap_arena {
  unsigned char *base;  // usable bytes [base, base + size)
  uint32_t *block_len;  // per granule: length in granules of the block starting there, 0 otherwise
  size_t size;
  size_t granules;
  size_t mapped;  // bytes mapped for base and block_len together
  size_t live;
};

heap_arena arena;

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

void heap_release() {
  if (arena.base) munmap(arena.base, arena.mapped);
  arena = heap_arena{};
}

void heap_ensure() {
  if (!arena.base) teesim_heap_init(TEESIM_DEFAULT_DATA_SIZE);
}

}  // namespace

extern "C" void teesim_heap_init(size_t data_size) {
  heap_release();
  size_t granules = round_up(data_size, kGranule) / kGranule;
  size_t data_bytes = round_up(granules * kGranule, 4096);
  size_t table_bytes = round_up(granules * sizeof(uint32_t) + 1, 4096);
  // Mapped in at once: the arena is made before the process waits for its
  // instance, whose first allocations then meet no page faults.
  void *map = mmap(nullptr, data_bytes + table_bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (map == MAP_FAILED) TEE_Panic(TEE_ERROR_OUT_OF_MEMORY);
  arena.base = static_cast<unsigned char *>(map);
  arena.block_len = reinterpret_cast<uint32_t *>(arena.base + data_bytes);
  arena.size = data_size;
  arena.granules = granules;
  arena.mapped = data_bytes + table_bytes;
}

extern "C" size_t teesim_heap_live_blocks(void) { return arena.live; }

extern "C" void *TEE_Malloc(size_t size, uint32_t hint) {
  // Every hint gets zero-filled memory: TEE_MALLOC_NO_FILL only permits
  // skipping the fill, and zeroes never leak an earlier block's contents.
  (void)hint;
  heap_ensure();
  size_t want = size == 0 ? 1 : size;  // a zero-size request still gets a distinct block
  if (want > arena.size) return nullptr;
  size_t need = round_up(want, kGranule) / kGranule;
  size_t i = 0;
  while (i < arena.granules) {
    if (arena.block_len[i]) {
      i += arena.block_len[i];
      continue;
    }
    size_t run = 0;
    while (i + run < arena.granules && run < need && arena.block_len[i + run] == 0) ++run;
    if (run == need && i * kGranule + want <= arena.size) {
      arena.block_len[i] = static_cast<uint32_t>(need);
      ++arena.live;
      unsigned char *p = arena.base + i * kGranule;
      memset(p, 0, need * kGranule);
      return p;
    }
    i += run;
  }
  return nullptr;
}

extern "C" void TEE_Free(void *buffer) {
  if (!buffer) return;
  unsigned char *p = static_cast<unsigned char *>(buffer);
  // A pointer that is not the start of a live block is a fault of the TA:
  // panic, as a corrupted heap would sooner or later.
  if (!arena.base || p < arena.base || p >= arena.base + arena.granules * kGranule) TEE_Panic(TEE_ERROR_BAD_PARAMETERS);
  size_t offset = static_cast<size_t>(p - arena.base);
  if (offset % kGranule || arena.block_len[offset / kGranule] == 0) TEE_Panic(TEE_ERROR_BAD_PARAMETERS);
  arena.block_len[offset / kGranule] = 0;
  --arena.live;
}
