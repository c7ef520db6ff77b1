// Scanning UTF-16 text: the one white-space rule and trim, finding one of a
// small set of ASCII characters, and walks that stop only at the characters
// of such a set. Everything reads through views and never copies.
//
// The sets are template arguments, so that each set is declared once, where
// it is used, and tested sixteen characters at a time (SSE2) against the
// runs of consecutive code units it is made of. FindFirstOf answers where the
// next one is; MarkScan serves a walk that stops at many of them: it tests
// each block of sixteen characters once and then hands out the stops inside
// it one by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) || defined(__clang__)
// SSSE3's byte shuffle, taken where the processor has it (HasSsse3), in
// functions built for it alone.
#include <tmmintrin.h>
#define TEXTSCAN_SSSE3 1
#endif
#endif

namespace textscan {

using TextView = std::u16string_view;
constexpr size_t kNotFound = std::u16string_view::npos;

// White space: Unicode White_Space, as a wide-character classification
// counts it (space, tab, LF, VT, FF, CR, NEL, NBSP and the wide spaces).
inline bool IsSpace(char16_t ch) {
  if (ch <= 0x20) return ch == 0x20 || (ch >= 0x09 && ch <= 0x0D);
  if (ch < 0x85) return false;
  switch (ch) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return ch >= 0x2000 && ch <= 0x200A;
  }
}

inline bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// The second half of a surrogate pair.
inline bool IsLowSurrogate(char16_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

// The text without white space at both ends.
inline TextView Trimmed(TextView text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Whether text begins with first and then second: the two-character marks
// "->" and "#{".
inline bool BeginsWith(TextView text, char16_t first, char16_t second) {
  return text.size() >= 2 && text[0] == first && text[1] == second;
}

namespace detail {

// The marks of a set as runs of consecutive code units, so that sixteen
// characters are tested against a run at once instead of mark by mark.
struct MarkRuns {
  unsigned char low[64] = {};
  unsigned char length[64] = {};
  size_t count = 0;
};

template <char16_t... Marks>
constexpr MarkRuns MakeMarkRuns() {
  bool has[128] = {};
  ((has[Marks] = true), ...);
  MarkRuns runs;
  for (int c = 0; c < 127; ++c) {
    if (!has[c] || (c > 0 && has[c - 1])) continue;
    int last = c;
    while (has[last + 1]) ++last;
    runs.low[runs.count] = static_cast<unsigned char>(c);
    runs.length[runs.count] = static_cast<unsigned char>(last - c + 1);
    ++runs.count;
  }
  return runs;
}

#if defined(__SSE2__)
// 0xFF where a byte is in [low, low + count): below low the difference
// wraps round to a large byte, and subtracting count - 1 with saturation
// leaves 0 only inside the range.
inline __m128i BytesInRange(__m128i bytes, char low, int count) {
  const __m128i from = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
  return _mm_cmpeq_epi8(_mm_subs_epu8(from, _mm_set1_epi8(static_cast<char>(count - 1))), _mm_setzero_si128());
}
#endif

// A set of characters to scan for: Has tells one character and, with SSE2,
// Bytes tells sixteen at once, one bit each, from their code units packed
// into bytes with signed saturation (so a code unit beyond ASCII becomes 0x7F
// or a byte of 0x80 and above, which no mark is).
template <char16_t... Marks>
struct MarkSet {
  static_assert(((Marks < 0x7F) && ...), "ASCII marks only (NUL included, DEL not)");
  static constexpr uint64_t kLow = ((Marks < 0x40 ? uint64_t{1} << (Marks & 0x3F) : 0) | ...);
  static constexpr uint64_t kHigh = ((Marks >= 0x40 ? uint64_t{1} << (Marks & 0x3F) : 0) | ...);

  static bool Has(char16_t c) { return c < 0x80 && (((c < 0x40 ? kLow : kHigh) >> (c & 0x3F)) & 1) != 0; }
  static constexpr bool Contains(int c) {
    return c >= 0 && c < 0x80 && (((c < 0x40 ? kLow : kHigh) >> (c & 0x3F)) & 1);
  }

#if defined(__SSE2__)
  static uint32_t Bytes(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(Hits(bytes))); }
  // 0xFF at each byte in the set.
  static __m128i Hits(__m128i bytes) { return Hits(bytes, std::make_index_sequence<kRuns.count>()); }

 private:
  static constexpr MarkRuns kRuns = MakeMarkRuns<Marks...>();

  template <size_t... Run>
  static __m128i Hits(__m128i bytes, std::index_sequence<Run...>) {
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, RunHits<kRuns.low[Run], kRuns.length[Run]>(bytes))), ...);
    return hits;
  }

  // 0xFF where a byte is in [Low, Low + Length).
  template <int Low, int Length>
  static __m128i RunHits(__m128i bytes) {
    if constexpr (Length == 1) {
      return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(Low)));
    } else if constexpr (Length == 2 && Low % 2 == 0) {
      // The pair differs only in its lowest bit.
      return _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(static_cast<char>(Low + 1)));
    } else {
      return BytesInRange(bytes, static_cast<char>(Low), Length);
    }
  }
#endif
};

#if defined(__SSE2__)
// The first eight and the last eight units of s[0, n), 8 <= n <= 16, packed
// into the low and the high eight bytes; JoinedEnds turns a mask of those
// bytes into one bit per unit of s, the overlap counted once.
inline __m128i PackedEnds(const char16_t* s, size_t n) {
  return _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 8)));
}
inline uint32_t JoinedEnds(uint32_t mask, size_t n) { return (mask & 0xFF) | (mask >> 8) << (n - 8); }
#endif

// The blocks of a text as masks of a set's characters.
template <class Set>
struct Blocks {
  // Bit k set when s[k] is in the set, for k < n.
  static uint32_t Scalar(const char16_t* s, size_t n) {
    uint32_t mask = 0;
    for (size_t k = 0; k < n; ++k)
      if (Set::Has(s[k])) mask |= uint32_t{1} << k;
    return mask;
  }

#if defined(__SSE2__)
  static uint32_t Block16(const char16_t* s) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    return Set::Bytes(_mm_packs_epi16(a, b));
  }
  static uint32_t Block8(const char16_t* s) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    return Set::Bytes(_mm_packs_epi16(a, a)) & 0xFF;
  }
  // s[0, n) for n from 4 to 7: its first four and last four, overlapping,
  // in one test, without reading past either end.
  static uint32_t Short(const char16_t* s, size_t n) {
    uint64_t first, last;
    std::memcpy(&first, s, sizeof first);
    std::memcpy(&last, s + n - 4, sizeof last);
    const __m128i units = _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first));
    const uint32_t both = Set::Bytes(_mm_packs_epi16(units, units));
    return (both & 0xF) | ((both >> 4) & 0xF) << (n - 4);
  }
#endif

  // The set's characters in s[0, n) for n up to 16, one bit each; s[-back,
  // 0) may be read too. A block that would reach past the end is read so
  // that it ends at the end, over characters before s, where there are
  // enough of them.
  static uint32_t Mask(const char16_t* s, size_t n, size_t back) {
#if defined(__SSE2__)
    if (n >= 16) return Block16(s);
    if (n + back >= 16) return Block16(s + n - 16) >> (16 - n);
    if (n >= 8) return JoinedEnds(Set::Bytes(PackedEnds(s, n)), n);
    if (n + back >= 8) return Block8(s + n - 8) >> (8 - n);
    if (n >= 4) return Short(s, n);
#else
    (void)back;
#endif
    return Scalar(s, n < 16 ? n : 16);
  }
};

}  // namespace detail

// The structural index of a text, a block of 64 units at a time: bit k of
// the mask set when s[k] is in Set. The text is indexed once and the walk
// over it visits only the set bits. MarkBlock tests sixteen units at once
// with SSE2 (a whole block) and takes the plain form otherwise (the last
// block of a text, and the WebAssembly build); MarkBlockPlain is the plain
// form itself, which the other is tested against.
constexpr size_t kIndexBlock = 64;

template <class Set>
inline uint64_t MarkBlockPlain(const char16_t* s, size_t n) {
  uint64_t mask = 0;
  for (size_t k = 0; k < n && k < kIndexBlock; ++k)
    if (Set::Has(s[k])) mask |= uint64_t{1} << k;
  return mask;
}

template <class Set>
inline uint64_t MarkBlock(const char16_t* s, size_t n) {
#if defined(__SSE2__)
  if (n >= kIndexBlock) {
    using B = detail::Blocks<Set>;
    return uint64_t{B::Block16(s)} | uint64_t{B::Block16(s + 16)} << 16 | uint64_t{B::Block16(s + 32)} << 32 |
           uint64_t{B::Block16(s + 48)} << 48;
  }
#endif
  return MarkBlockPlain<Set>(s, n);
}

// One block of a text's structural index: the marks of Set, whether a unit
// of Mend stands in it (the characters mended before the walk), and whether
// a unit above wideAbove does (a block whose columns may differ from its
// units; wideAbove 0xFFFF asks for none). IndexBlock reads the units once,
// sixteen at a time with SSSE3's shuffles where the processor has them, else
// with SSE2, and takes the plain form otherwise (the last block of a text,
// and the WebAssembly build); IndexBlockPlain is the plain form itself,
// which the others are tested against.
struct IndexedBlock {
  uint64_t marks = 0;
  bool mend = false;
  bool wide = false;
};

template <class Set, class Mend>
inline IndexedBlock IndexBlockPlain(const char16_t* s, size_t n, char16_t wideAbove) {
  IndexedBlock block;
  for (size_t k = 0; k < n && k < kIndexBlock; ++k) {
    if (Set::Has(s[k])) block.marks |= uint64_t{1} << k;
    block.mend = block.mend || Mend::Has(s[k]);
    block.wide = block.wide || s[k] > wideAbove;
  }
  return block;
}

namespace detail {

// A whole block with SSE2: each set tested run by run.
template <class Set, class Mend>
inline IndexedBlock IndexBlockSse2(const char16_t* s, char16_t wideAbove) {
  IndexedBlock block;
#if defined(__SSE2__)
  // A unit is above wideAbove where subtracting it with saturation leaves
  // something.
  const __m128i above = _mm_set1_epi16(static_cast<short>(wideAbove));
  __m128i mend = _mm_setzero_si128(), wide = _mm_setzero_si128();
  for (size_t k = 0; k < kIndexBlock; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 8));
    const __m128i bytes = _mm_packs_epi16(a, b);
    block.marks |= uint64_t{Set::Bytes(bytes)} << k;
    mend = _mm_or_si128(mend, Mend::Hits(bytes));
    wide = _mm_or_si128(wide, _mm_or_si128(_mm_subs_epu16(a, above), _mm_subs_epu16(b, above)));
  }
  block.mend = _mm_movemask_epi8(mend) != 0;
  block.wide = _mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xFFFF;
#else
  (void)s, (void)wideAbove;
#endif
  return block;
}

// Two sets of ASCII characters as two tables of sixteen bytes, looked up by
// a byte's low and its high nibble: the byte is in a set where the two
// bytes share one of the set's bits (first, second). Each high nibble that
// a set's characters have gets a bit of its own, so that the nibbles of
// two characters never make a third.
struct NibbleTables {
  unsigned char low[16] = {};
  unsigned char high[16] = {};
  unsigned char first = 0, second = 0;
};

template <class First, class Second>
constexpr NibbleTables MakeNibbleTables() {
  NibbleTables tables;
  int bit = 0;
  const auto add = [&](auto in, unsigned char* bits) {
    for (int high = 0; high < 8; ++high) {
      bool any = false;
      for (int low = 0; low < 16; ++low) any = any || in(high * 16 + low);
      if (!any) continue;
      if (bit == 8) throw "more than eight high nibbles in the sets";
      const unsigned char mask = static_cast<unsigned char>(1 << bit++);
      *bits = static_cast<unsigned char>(*bits | mask);
      tables.high[high] = static_cast<unsigned char>(tables.high[high] | mask);
      for (int low = 0; low < 16; ++low) {
        if (in(high * 16 + low)) tables.low[low] = static_cast<unsigned char>(tables.low[low] | mask);
      }
    }
  };
  add([](int c) { return First::Contains(c); }, &tables.first);
  add([](int c) { return Second::Contains(c); }, &tables.second);
  return tables;
}

#if defined(TEXTSCAN_SSSE3)
inline bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// A whole block with SSSE3: both sets told by two byte shuffles of their
// nibble tables. A code unit beyond ASCII packs into 0x7F or 0x80, whose
// nibbles share no bit.
template <class Set, class Mend>
__attribute__((target("ssse3"))) IndexedBlock IndexBlockSsse3(const char16_t* s, char16_t wideAbove) {
  static constexpr NibbleTables kTables = MakeNibbleTables<Set, Mend>();
  const __m128i lows = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTables.low));
  const __m128i highs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTables.high));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i first = _mm_set1_epi8(static_cast<char>(kTables.first));
  const __m128i above = _mm_set1_epi16(static_cast<short>(wideAbove));
  IndexedBlock block;
  __m128i classes = _mm_setzero_si128(), wide = _mm_setzero_si128();
  for (size_t k = 0; k < kIndexBlock; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 8));
    const __m128i bytes = _mm_packs_epi16(a, b);
    const __m128i bits = _mm_and_si128(_mm_shuffle_epi8(lows, _mm_and_si128(bytes, nibble)),
                                       _mm_shuffle_epi8(highs, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)));
    const unsigned none =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bits, first), _mm_setzero_si128())));
    block.marks |= uint64_t{~none & 0xFFFF} << k;
    classes = _mm_or_si128(classes, bits);
    wide = _mm_or_si128(wide, _mm_or_si128(_mm_subs_epu16(a, above), _mm_subs_epu16(b, above)));
  }
  block.mend =
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(classes, _mm_set1_epi8(static_cast<char>(kTables.second))),
                                       _mm_setzero_si128())) != 0xFFFF;
  block.wide = _mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xFFFF;
  return block;
}
#endif

}  // namespace detail

template <class Set, class Mend>
inline IndexedBlock IndexBlock(const char16_t* s, size_t n, char16_t wideAbove) {
#if defined(__SSE2__)
  if (n >= kIndexBlock) {
#if defined(TEXTSCAN_SSSE3)
    if (detail::HasSsse3()) return detail::IndexBlockSsse3<Set, Mend>(s, wideAbove);
#endif
    return detail::IndexBlockSse2<Set, Mend>(s, wideAbove);
  }
#endif
  return IndexBlockPlain<Set, Mend>(s, n, wideAbove);
}

// The index of the lowest set bit of a mask that is not 0.
inline size_t LowestBit(uint64_t mask) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<size_t>(__builtin_ctzll(mask));
#else
  size_t k = 0;
  while (!(mask & 1)) mask >>= 1, ++k;
  return k;
#endif
}

// How many units of s[i, end) lie in [low, high]: for the columns that a
// stretch of text counts beyond one a unit. CountUnitsInPlain is the plain
// form, which the other is tested against.
inline size_t CountUnitsInPlain(const char16_t* s, size_t i, size_t end, char16_t low, char16_t high) {
  size_t count = 0;
  for (; i < end; ++i) count += s[i] >= low && s[i] <= high ? 1 : 0;
  return count;
}

inline size_t CountUnitsIn(const char16_t* s, size_t i, size_t end, char16_t low, char16_t high) {
  size_t count = 0;
#if defined(__SSE2__)
  // A unit is in the range when its distance from low, wrapping round,
  // is at most the range's span: the saturated difference is then 0.
  const __m128i from = _mm_set1_epi16(static_cast<short>(low));
  const __m128i span = _mm_set1_epi16(static_cast<short>(high - low));
  while (i + 8 <= end) {
    __m128i lanes = _mm_setzero_si128();
    const size_t stop = std::min(end, i + 8 * 0x7FFF);
    for (; i + 8 <= stop; i += 8) {
      const __m128i units = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), from);
      lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(_mm_subs_epu16(units, span), _mm_setzero_si128()));
    }
    alignas(16) int32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(lanes, _mm_set1_epi16(1)));
    count += static_cast<size_t>(sums[0]) + static_cast<size_t>(sums[1]) + static_cast<size_t>(sums[2]) +
             static_cast<size_t>(sums[3]);
  }
#endif
  return count + CountUnitsInPlain(s, i, end, low, high);
}

// Whether a unit of s[i, end) lies in [low, high].
// s[i - back, i) may be read too: fewer than eight units are then tested
// as the last eight, those before i dropped from the answer.
inline bool HasUnitIn(const char16_t* s, size_t i, size_t end, char16_t low, char16_t high, size_t back = 0) {
#if defined(__SSE2__)
  if (i >= end) return false;
  const __m128i from = _mm_set1_epi16(static_cast<short>(low));
  const __m128i span = _mm_set1_epi16(static_cast<short>(high - low));
  auto hits = [&](const char16_t* at) {
    const __m128i units = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), from);
    return _mm_cmpeq_epi16(_mm_subs_epu16(units, span), _mm_setzero_si128());
  };
  if (end - i >= 8) {
    // The last eight read once, even where they overlap the step before.
    __m128i any = hits(s + end - 8);
    for (; i + 8 < end; i += 8) any = _mm_or_si128(any, hits(s + i));
    return _mm_movemask_epi8(any) != 0;
  }
  if (end - i + back >= 8) {
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits(s + end - 8)));
    return (mask >> (2 * (8 - (end - i)))) != 0;
  }
#else
  (void)back;
#endif
  for (; i < end; ++i)
    if (s[i] >= low && s[i] <= high) return true;
  return false;
}

// Writes unit over s[i, end).
inline void FillUnits(char16_t* s, size_t i, size_t end, char16_t unit) {
#if defined(__SSE2__)
  if (end - i >= 8) {
    const __m128i units = _mm_set1_epi16(static_cast<short>(unit));
    for (; i + 8 < end; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i), units);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s + end - 8), units);
    return;
  }
#endif
  for (; i < end; ++i) s[i] = unit;
}

// Moves n units from src to dst, which may overlap, as memmove does: up to
// sixteen in two loads of the first and the last units, both made before
// either is stored, for the short texts of statements; more by memmove,
// which MoveUnitsPlain is and the other is tested against.
inline void MoveUnitsPlain(char16_t* dst, const char16_t* src, size_t n) {
  std::memmove(dst, src, n * sizeof(char16_t));
}

inline void MoveUnits(char16_t* dst, const char16_t* src, size_t n) {
  const auto ends = [dst, src, n](auto width) {
    decltype(width) first, last;
    std::memcpy(&first, src, sizeof first);
    std::memcpy(&last, src + n - sizeof last / sizeof(char16_t), sizeof last);
    std::memcpy(dst, &first, sizeof first);
    std::memcpy(dst + n - sizeof last / sizeof(char16_t), &last, sizeof last);
  };
  struct Sixteen {
    uint64_t low, high;
  };
  if (n > 16) {
    MoveUnitsPlain(dst, src, n);
  } else if (n >= 8) {
    ends(Sixteen());
  } else if (n >= 4) {
    ends(uint64_t());
  } else if (n >= 2) {
    ends(uint32_t());
  } else if (n == 1) {
    *dst = *src;
  }
}

// Copies n units from src to dst, which do not overlap, with each line feed
// and carriage return made a blank: a text of several lines as one line.
// CopyAsOneLine takes eight units at a time; CopyAsOneLinePlain is the
// plain form, which it is tested against.
inline void CopyAsOneLinePlain(char16_t* dst, const char16_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = src[i] == u'\n' || src[i] == u'\r' ? u' ' : src[i];
}

inline void CopyAsOneLine(char16_t* dst, const char16_t* src, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi16(u'\n'), back = _mm_set1_epi16(u'\r'), blank = _mm_set1_epi16(u' ');
  for (; i + 8 <= n; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi16(units, feed), _mm_cmpeq_epi16(units, back));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(_mm_andnot_si128(breaks, units), _mm_and_si128(breaks, blank)));
  }
#endif
  CopyAsOneLinePlain(dst + i, src + i, n - i);
}

// The index of the first character of s[i, end) that is one of Marks, or
// end (also when i is past end).
template <char16_t... Marks>
inline size_t FindFirstOf(const char16_t* s, size_t i, size_t end) {
  if (i >= end) return end;
#if defined(__SSE2__)
  const size_t begin = i;
  // Sixteen at a time, packed into bytes, while there are as many; then
  // eight, unit by unit.
  for (; i + 16 <= end; i += 16) {
    const uint32_t mask = detail::Blocks<detail::MarkSet<Marks...>>::Block16(s + i);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  while (i + 8 <= end) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(Marks))))), ...);
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + (static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
    i += 8;
  }
  // The rest, fewer than eight: the last eight of the text when there are
  // as many, else one by one.
  if (i < end && end - begin >= 8) {
    const int mask =
        static_cast<int>(detail::Blocks<detail::MarkSet<Marks...>>::Block8(s + end - 8) >> (8 - (end - i)));
    return mask != 0 ? i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) : end;
  }
  if (end - i >= 4) {
    const unsigned mask = detail::Blocks<detail::MarkSet<Marks...>>::Short(s + i, end - i);
    return mask != 0 ? i + static_cast<size_t>(__builtin_ctz(mask)) : end;
  }
#endif
  for (; i < end; ++i)
    if (detail::MarkSet<Marks...>::Has(s[i])) return i;
  return end;
}

// The index of the first unit of s[i, end) equal to unit, which may be any
// code unit, or end.
inline size_t FindUnit(const char16_t* s, size_t i, size_t end, char16_t unit) {
#if defined(__SSE2__)
  const size_t begin = i;
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
  for (; i + 8 <= end; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted)));
    if (mask != 0) return i + (static_cast<size_t>(__builtin_ctz(mask)) >> 1);
  }
  // The rest, fewer than eight: the last eight of the text when there are
  // as many.
  if (i < end && end - begin >= 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + end - 8));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted))) >> (2 * (8 - (end - i)));
    return mask != 0 ? i + (static_cast<size_t>(__builtin_ctz(mask)) >> 1) : end;
  }
#endif
  for (; i < end; ++i)
    if (s[i] == unit) return i;
  return end;
}

// How many units of s[i, end) equal unit, which may be any code unit.
inline size_t CountUnit(const char16_t* s, size_t i, size_t end, char16_t unit) {
  size_t count = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
  while (i + 8 <= end) {
    // Eight counts of 16 bits, each lane's equal units subtracted as -1,
    // summed before a lane could overflow.
    __m128i lanes = _mm_setzero_si128();
    const size_t stop = std::min(end, i + 8 * 0x7FFF);
    for (; i + 8 <= stop; i += 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(units, wanted));
    }
    const __m128i pairs = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
    alignas(16) int32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), pairs);
    count += static_cast<size_t>(sums[0]) + static_cast<size_t>(sums[1]) + static_cast<size_t>(sums[2]) +
             static_cast<size_t>(sums[3]);
  }
#endif
  for (; i < end; ++i) count += s[i] == unit ? 1 : 0;
  return count;
}

// The index of the last unit of s[begin, end) equal to unit, which may be
// any code unit, or end when there is none.
inline size_t FindLastUnit(const char16_t* s, size_t begin, size_t end, char16_t unit) {
  size_t i = end;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
  for (; i >= begin + 8; i -= 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 8));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted)));
    if (mask != 0) return i - 8 + ((31 - static_cast<size_t>(__builtin_clz(mask))) >> 1);
  }
#endif
  for (; i > begin; --i)
    if (s[i - 1] == unit) return i - 1;
  return end;
}

// The index of the first unit of s[i, end) equal to a or to b, which may be
// any code units, or end.
inline size_t FindEitherUnit(const char16_t* s, size_t i, size_t end, char16_t a, char16_t b) {
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi16(static_cast<short>(a));
  const __m128i second = _mm_set1_epi16(static_cast<short>(b));
  for (; i + 8 <= end; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, first), _mm_cmpeq_epi16(units, second));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + (static_cast<size_t>(__builtin_ctz(mask)) >> 1);
  }
#endif
  for (; i < end; ++i)
    if (s[i] == a || s[i] == b) return i;
  return end;
}

// The index of the first unit of s[i, n) that is no white space, or is a
// line feed; n when there is none: the blanks of a line passed over.
// SkipSpaceInLine takes eight spaces at a time, the common indentation;
// SkipSpaceInLinePlain is the plain form, which it is tested against.
inline size_t SkipSpaceInLinePlain(const char16_t* s, size_t i, size_t n) {
  while (i < n && s[i] != u'\n' && IsSpace(s[i])) ++i;
  return i;
}

inline size_t SkipSpaceInLine(const char16_t* s, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i spaces = _mm_set1_epi16(u' ');
  for (; i + 8 <= n; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, spaces)));
    if (mask != 0xFFFF) {
      i += static_cast<size_t>(__builtin_ctz(~mask)) >> 1;
      break;
    }
  }
#endif
  return SkipSpaceInLinePlain(s, i, n);
}

// Whether two texts are the same, four units at a time, the last four read
// once even where they overlap the step before: for the short names that
// tables are looked up by.
inline bool Equal(TextView a, TextView b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const auto word = [](const char16_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n < 4) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  for (size_t i = 0; i + 4 < n; i += 4)
    if (word(a.data() + i) != word(b.data() + i)) return false;
  return word(a.data() + n - 4) == word(b.data() + n - 4);
}

// The characters of a set in s[begin, end) in order, each handed out once
// by Next.
template <class Set>
class SetScan {
 public:
  SetScan(const char16_t* s, size_t begin, size_t end)
      : m_s(s), m_begin(begin < end ? begin : end), m_end(end), m_base(m_begin) {
    Load();
  }

  // The index of the next mark not yet handed out, or end.
  size_t Next() {
    while (m_mask == 0) {
      if (m_end - m_base <= kBlock) return m_end;
      m_base += kBlock;
      Load();
    }
    const size_t at = m_base + static_cast<size_t>(__builtin_ctz(m_mask));
    m_mask &= m_mask - 1;
    return at;
  }

  // Hands out no mark before i from now on. A walk that moves on by more
  // than one character at a stop says so here; the characters at and after
  // i must not have changed since they were tested.
  void SkipTo(size_t i) {
    if (i >= m_end) {
      m_base = m_end;
      m_mask = 0;
    } else if (i <= m_base) {
      // Nothing before the block is handed out.
    } else if (i - m_base >= kBlock) {
      m_base = i;
      Load();
    } else if (i > m_base) {
      m_mask &= ~((uint32_t{1} << (i - m_base)) - 1);
    }
  }

 private:
  static const size_t kBlock = 16;
  void Load() {
    m_mask = m_base < m_end ? detail::Blocks<Set>::Mask(m_s + m_base, m_end - m_base, m_base - m_begin) : 0;
  }

  const char16_t* m_s;
  size_t m_begin;
  size_t m_end;
  size_t m_base;  // the block being handed out begins here
  uint32_t m_mask = 0;
};

template <char16_t... Marks>
using MarkScan = SetScan<detail::MarkSet<Marks...>>;

// The index of the first character of text[i, end) that is one of Marks, or
// end.
template <char16_t... Marks>
inline size_t FindFirstOf(TextView text, size_t i, size_t end) {
  return FindFirstOf<Marks...>(text.data(), i, end);
}

// Whether ch is an ASCII letter or digit, "." or "_": the units most names
// and numbers are made of.
inline bool IsWordUnit(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || IsDigit(ch) || ch == u'.' || ch == u'_';
}

// The index of the first unit of text at or after pos that is no word unit,
// or its size.
inline size_t SkipWordUnits(TextView text, size_t pos) {
  const size_t size = text.size();
#if defined(__SSE2__)
  // (units - low) < count as unsigned, by a signed compare of both sides
  // with the top bit flipped.
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const auto below = [flip](__m128i units, char16_t low, int count) {
    const __m128i shifted = _mm_xor_si128(_mm_sub_epi16(units, _mm_set1_epi16(static_cast<short>(low))), flip);
    return _mm_cmplt_epi16(shifted, _mm_set1_epi16(static_cast<short>(count ^ 0x8000)));
  };
  // Sixteen units at a time, packed into bytes with signed saturation: a
  // unit beyond ASCII becomes 0x7F or a byte of 0x80 and above, which is no
  // word unit.
  using detail::BytesInRange;
  for (; pos + 16 <= size; pos += 16) {
    const __m128i bytes = _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos + 8)));
    // Setting bit 5 maps "A" to "Z" onto "a" to "z" and no other byte into it.
    const __m128i letters = BytesInRange(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digits = BytesInRange(bytes, '0', 10);
    const __m128i marks =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letters, digits), marks)));
    if (mask != 0xFFFF) return pos + static_cast<size_t>(__builtin_ctz(~mask));
  }
  for (; pos + 8 <= size; pos += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    // Setting bit 5 maps "A" to "Z" onto "a" to "z" and no other unit into it.
    const __m128i letters = below(_mm_or_si128(units, _mm_set1_epi16(0x20)), u'a', 26);
    const __m128i digits = below(units, u'0', 10);
    const __m128i marks =
        _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'.')), _mm_cmpeq_epi16(units, _mm_set1_epi16(u'_')));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letters, digits), marks)));
    if (mask != 0xFFFF) return pos + (static_cast<size_t>(__builtin_ctz(~mask)) >> 1);
  }
#endif
  while (pos < size && IsWordUnit(text[pos])) ++pos;
  return pos;
}

// The index of the first ch in text at or after from, or kNotFound.
inline size_t Find(TextView text, char16_t ch, size_t from = 0) {
  const size_t at = from < text.size() ? FindUnit(text.data(), from, text.size(), ch) : text.size();
  return at < text.size() ? at : kNotFound;
}
inline bool Contains(TextView text, char16_t ch) { return Find(text, ch) != kNotFound; }
inline bool Contains(TextView text, TextView sub) { return text.find(sub) != kNotFound; }

// The index of the first A B in text at or after from, or kNotFound.
template <char16_t A, char16_t B>
inline size_t FindPair(TextView text, size_t from = 0) {
  for (size_t i = FindFirstOf<A>(text, from, text.size()); i + 1 < text.size();
       i = FindFirstOf<A>(text, i + 1, text.size()))
    if (text[i + 1] == B) return i;
  return kNotFound;
}

// Calls piece(part) for each part of text between runs of Mark, in order,
// until one gives false; a mark at the start or the end has an empty part
// before or after it. Returns whether every call gave true.
template <char16_t Mark, class Piece>
bool EachPiece(TextView text, Piece&& piece) {
  size_t start = 0;
  for (size_t i = FindFirstOf<Mark>(text, 0, text.size()); i < text.size();
       i = FindFirstOf<Mark>(text, i, text.size())) {
    if (!piece(text.substr(start, i - start))) return false;
    while (i < text.size() && text[i] == Mark) ++i;
    start = i;
  }
  return piece(text.substr(start));
}

}  // namespace textscan
