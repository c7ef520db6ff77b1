// Finding the next character of a small set in UTF-16 text: the passes over
// a whole file stop only at the few characters that change their state, and
// pass over the runs between them eight characters at a time.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/CString.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kqscli {

constexpr size_t kNone = std::u16string_view::npos;

inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// White space, with ASCII decided inline: the scanners ask for every
// character.
inline bool IsBlank(char16_t c) {
  if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
  return CString::IsSpace(c);
}

// The index of the first character of s[i, n) that is one of Marks, or n.
template <char16_t... Marks>
inline size_t FindFirstOf(const char16_t* s, size_t i, size_t n) {
#if defined(__SSE2__)
  while (i + 8 <= n) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(Marks))))), ...);
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + (static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
    i += 8;
  }
#endif
  for (; i < n; ++i) {
    const char16_t c = s[i];
    if (((c == Marks) || ...)) return i;
  }
  return n;
}

}  // namespace kqscli
