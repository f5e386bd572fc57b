#include "prefault.h"

#include <link.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// Maps in the loadable segments of one object that prefault.h names.
int prefault_object(dl_phdr_info *info, size_t, void *page_size) {
  const uintptr_t page = *static_cast<const uintptr_t *>(page_size);
  const bool program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t from = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
    uintptr_t to = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
    if (ph.p_flags & PF_W)
      madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    else if (program && (ph.p_flags & PF_X))
      madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_READ);
  }
  return 0;
}

}  // namespace

void teesim_prefault() {
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  dl_iterate_phdr(prefault_object, &page);
}
