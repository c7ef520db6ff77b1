// Finding the next character of a small ASCII set in UTF-16 text: walks that
// act on a few characters stop only at those and pass over the runs between
// them eight characters at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace charscan {

// The index of the first character of s[i, end) that is one of Marks, or end.
template <char16_t... Marks>
inline size_t FindFirstOf(const char16_t* s, size_t i, size_t end) {
#if defined(__SSE2__)
  while (i + 8 <= end) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(Marks))))), ...);
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + (static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
    i += 8;
  }
#endif
  // The rest, fewer than eight, by one bit test each.
  static_assert(((Marks < 0x80) && ...), "ASCII marks only");
  constexpr uint64_t low = ((Marks < 0x40 ? uint64_t{1} << (Marks & 0x3F) : 0) | ...);
  constexpr uint64_t high = ((Marks >= 0x40 ? uint64_t{1} << (Marks & 0x3F) : 0) | ...);
  for (; i < end; ++i) {
    const char16_t c = s[i];
    if (c < 0x80 && (((c < 0x40 ? low : high) >> (c & 0x3F)) & 1) != 0) return i;
  }
  return end;
}

}  // namespace charscan
