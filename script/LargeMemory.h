// Memory for the big buffers of a run: a file's bytes while it is decoded
// and its text while its statements are checked.
//
// Each file's buffers are fresh memory: with several threads the allocator
// gives every big freed buffer back to the system at once. Taken in 4 KiB
// at a time, that memory cost a tenth of a run in page faults, so a buffer
// of 2 MiB or more is asked for huge pages, which come 2 MiB at a time
// where the system has them (and 4 KiB pages as before where not).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

namespace kqscli {

void* AllocateLarge(size_t bytes);  // throws std::bad_alloc
inline void FreeLarge(void* memory) { std::free(memory); }

template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) {}  // NOLINT
  T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* memory, size_t) { FreeLarge(memory); }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const LargeAllocator<U>&) const {
    return false;
  }
};

// A file's bytes.
using LargeBytes = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

// A file's text: written before it is read, so not filled when made.
struct FreeLargeText {
  void operator()(char16_t* text) const { FreeLarge(text); }
};
using LargeText = std::unique_ptr<char16_t[], FreeLargeText>;
inline LargeText AllocateText(size_t units) {
  return LargeText(static_cast<char16_t*>(AllocateLarge(units * sizeof(char16_t))));
}

}  // namespace kqscli
