// Scanning helpers shared by the checks. They read a text through a view and
// never copy it, so a check can look at parts of a long text without paying
// for a copy of each part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/CString.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textscan {

inline bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// A set of ASCII characters, for walks that act on a few characters and pass
// over all others with one test.
class CharSet {
 public:
  constexpr explicit CharSet(const char16_t* chars) : m_has() {
    for (; *chars != 0; ++chars) m_has[*chars & 0x7F] = true;
  }
  constexpr bool Has(char16_t ch) const { return ch < 0x80 && m_has[ch]; }

 private:
  bool m_has[0x80];
};

// The index of the first character of text[i, end) that is one of Marks, or
// end. The walks over a whole statement stop only at the few characters they
// act on and pass over the runs between them eight characters at a time.
template <char16_t... Marks>
inline size_t FindFirstOf(std::u16string_view text, size_t i, size_t end) {
  const char16_t* s = text.data();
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

// CString::IsSpace, answered inline for the printable ASCII characters that
// make up most texts.
inline bool IsSpace(char16_t ch) { return (ch > 0x20 && ch < 0x85) ? false : CString::IsSpace(ch); }

// The text without white space at both ends (CString's white-space class).
inline std::u16string_view Trimmed(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

inline bool Contains(std::u16string_view text, char16_t ch) { return text.find(ch) != std::u16string_view::npos; }
inline bool Contains(std::u16string_view text, std::u16string_view sub) {
  return text.find(sub) != std::u16string_view::npos;
}

// True when text is braces around an inside that, trimmed, begins with "->":
// a condition group that lost its "#".
inline bool IsBracedBranch(std::u16string_view text) {
  if (text.size() <= 2 || text.front() != u'{' || text.back() != u'}') return false;
  return Trimmed(text.substr(1, text.size() - 2)).substr(0, 2) == u"->";
}

}  // namespace textscan
