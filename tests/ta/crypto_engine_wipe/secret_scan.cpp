#include "secret_scan.h"

#include <link.h>
#include <openssl/bn.h>

#include <algorithm>
#include <cstring>

#include "tee_ta_api.h"

memory_region heap_arena(size_t size)
{
  void *base = TEE_Malloc(size, 0);
  EXPECT_NE(base, nullptr) << "the fresh arena does not hold one block of its size";
  TEE_Free(base);
  return { "heap arena", static_cast<const uint8_t *>(base), base == nullptr ? 0 : size };
}

namespace {

int add_writable_segments(struct dl_phdr_info *info, size_t, void *data)
{
  auto *out = static_cast<std::vector<memory_region> *>(data);
  /* The first object listed is the program itself. */
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) != 0)
      out->push_back({ "static data", reinterpret_cast<const uint8_t *>(info->dlpi_addr + ph.p_vaddr), ph.p_memsz });
  }
  return 1;
}

constexpr uint8_t stack_pattern = 0xa5;

/* The separate stack whose run is under way (one at a time: the tests run
 * in one thread). */
separate_stack *running = nullptr;

}  // namespace

std::vector<memory_region> static_data()
{
  std::vector<memory_region> out;
  dl_iterate_phdr(add_writable_segments, &out);
  return out;
}

separate_stack::separate_stack(size_t size) : memory_(size) {}

void separate_stack::trampoline()
{
  (*running->task_)();
}

void separate_stack::run(const std::function<void()> &f)
{
  std::fill(memory_.begin(), memory_.end(), stack_pattern);
  task_ = &f;
  running = this;
  getcontext(&callee_);
  callee_.uc_stack.ss_sp = memory_.data();
  callee_.uc_stack.ss_size = memory_.size();
  callee_.uc_link = &caller_;
  makecontext(&callee_, trampoline, 0);
  swapcontext(&caller_, &callee_);
  running = nullptr;
  task_ = nullptr;
}

memory_region separate_stack::used() const
{
  /* The stack grows down from the top of the buffer. */
  size_t low = 0;
  while (low < memory_.size() && memory_[low] == stack_pattern)
    low++;
  return { "stack", memory_.data() + low, memory_.size() - low };
}

namespace {

bytes reversed(bytes b)
{
  std::reverse(b.begin(), b.end());
  return b;
}

/* Each 4-byte word reversed: a big-endian string as SM3 loads it into
 * native words. */
bytes words_swapped(const bytes &be)
{
  bytes out = be;
  for (size_t i = 0; i + 4 <= out.size(); i += 4)
    std::reverse(out.begin() + i, out.begin() + i + 4);
  return out;
}

/* The little-endian limbs of v 2^256 mod p, the field's form of v. */
bytes montgomery_form(const bytes &be)
{
  static const char *p_hex = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
  BIGNUM *p = nullptr, *v = BN_bin2bn(be.data(), 32, nullptr), *m = BN_new();
  BN_hex2bn(&p, p_hex);
  BN_CTX *ctx = BN_CTX_new();
  BN_lshift(v, v, 256);
  BN_mod(m, v, p, ctx);
  bytes out(32);
  BN_bn2lebinpad(m, out.data(), 32);
  BN_CTX_free(ctx);
  BN_free(m);
  BN_free(v);
  BN_free(p);
  return out;
}

constexpr size_t run_length = 8;

/* A run of 8 bytes as one number, the same for the same bytes anywhere. */
uint64_t run_at(const uint8_t *p)
{
  uint64_t v = 0;
  for (size_t i = 0; i < run_length; i++)
    v = v << 8 | p[i];
  return v;
}

/* The offset of the first run of r found in runs (sorted), or r.size. */
size_t first_run_in(const memory_region &r, const std::vector<uint64_t> &runs)
{
  for (size_t at = 0; at + run_length <= r.size; at++) {
    if (std::binary_search(runs.begin(), runs.end(), run_at(r.begin + at)))
      return at;
  }
  return r.size;
}

}  // namespace

std::vector<std::string> copies_of(const std::vector<secret> &secrets, const std::vector<memory_region> &regions)
{
  std::vector<std::string> found;
  for (const secret &s : secrets) {
    struct form {
      const char *name;
      bytes value;
    };
    std::vector<form> forms = { { "big-endian", s.value }, { "SM3 words", words_swapped(s.value) } };
    if (s.kind == secret::scalar)
      forms.push_back({ "little-endian", reversed(s.value) });
    else
      forms.push_back({ "Montgomery form", montgomery_form(s.value) });
    for (const auto &form : forms) {
      std::vector<uint64_t> runs;
      for (size_t start = 0; start + run_length <= form.value.size(); start++)
        runs.push_back(run_at(form.value.data() + start));
      std::sort(runs.begin(), runs.end());
      for (const memory_region &r : regions) {
        const size_t at = first_run_in(r, runs);
        if (at != r.size)
          found.push_back(s.name + " (" + form.name + ") in " + r.name + " at offset " + std::to_string(at));
      }
    }
  }
  return found;
}
