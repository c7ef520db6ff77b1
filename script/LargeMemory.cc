#include "script/LargeMemory.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <new>

namespace kqscli {

namespace {
const size_t kHugePage = 2u << 20;
}  // namespace

void* AllocateLarge(size_t bytes) {
#ifndef _WIN32
  if (bytes >= kHugePage) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (!memory) throw std::bad_alloc();
    // Only a request: without huge pages the buffer is taken in as before.
    madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
  }
#endif
  // Plain memory for small buffers, and on Windows, where large pages need
  // a privilege that users do not have.
  void* memory = std::malloc(bytes > 0 ? bytes : 1);
  if (!memory) throw std::bad_alloc();
  return memory;
}

}  // namespace kqscli
