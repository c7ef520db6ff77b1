#include "cli/LargeMemory.h"

#include <sys/mman.h>

#include <new>

namespace kqscli {

namespace {
const size_t kHugePage = 2u << 20;
}  // namespace

void* AllocateLarge(size_t bytes) {
  if (bytes < kHugePage) {
    void* memory = std::malloc(bytes > 0 ? bytes : 1);
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (!memory) throw std::bad_alloc();
  // Only a request: without huge pages the buffer is taken in as before.
  madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

}  // namespace kqscli
