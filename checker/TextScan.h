// Scanning helpers shared by the checks. They read a text through a view and
// never copy it, so a check can look at parts of a long text without paying
// for a copy of each part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/CString.h"
#include "common/FindFirstOf.h"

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
// end.
template <char16_t... Marks>
inline size_t FindFirstOf(std::u16string_view text, size_t i, size_t end) {
  return charscan::FindFirstOf<Marks...>(text.data(), i, end);
}

namespace detail {

// The second step of ReplaceComparisons: the pairs that begin with one of
// the scan's characters, and the lone ">" and "<" counted. Gives the number
// of lone ones and where the first stands.
template <class Scan>
size_t ReplaceOperatorPairs(char16_t* data, size_t length, Scan& scan, char16_t mark, bool logic, size_t* firstLone) {
  size_t lones = 0;
  for (size_t i = scan.Next(); i < length; i = scan.Next()) {
    const char16_t ch = data[i];
    const char16_t next = i + 1 < length ? data[i + 1] : u'\0';
    const bool pair = ((ch == u'!' || ch == u'>' || ch == u'<') && next == u'=') ||
                      (logic && (ch == u'|' || ch == u'&') && next == ch);
    if (pair) {
      data[i] = data[i + 1] = mark;
      scan.SkipTo(i + 2);
    } else if (ch == u'>' || ch == u'<') {
      if (lones++ == 0) *firstLone = i;
    }
  }
  return lones;
}

}  // namespace detail

// Each comparison operator of work[from..], and with logic "||" and "&&"
// too, becomes two marks, as replacing "==", "!=", ("||", "&&",) ">=", ">",
// "<=" and "<" in turn would: after "==" has taken its pairs, the other
// two-character operators share no character one could take from another
// ("!", ">" and "<" each precede their own "="), so they are replaced
// together, and a lone ">" or "<" then changes no other pair and is
// expanded last.
template <class Text>
void ReplaceComparisons(Text& work, size_t from, char16_t mark, bool logic) {
  const size_t length = work.size();
  if (from >= length) return;
  char16_t* data = work.data();
  charscan::MarkScan<u'='> equals(data, from, length);
  for (size_t i = equals.Next(); i + 1 < length; i = equals.Next()) {
    if (data[i + 1] == u'=') {
      data[i] = data[i + 1] = mark;
      equals.SkipTo(i + 2);
    }
  }
  size_t firstLone = length;
  size_t lones = 0;
  if (logic) {
    charscan::MarkScan<u'!', u'>', u'<', u'|', u'&'> starts(data, from, length);
    lones = detail::ReplaceOperatorPairs(data, length, starts, mark, true, &firstLone);
  } else {
    charscan::MarkScan<u'!', u'>', u'<'> starts(data, from, length);
    lones = detail::ReplaceOperatorPairs(data, length, starts, mark, false, &firstLone);
  }
  if (lones == 0) return;
  // Each lone one takes two places: what follows the first one moves back,
  // in the same buffer.
  work.resize(length + lones);
  data = work.data();
  size_t to = length + lones;
  for (size_t at = length; at-- > firstLone;) {
    if (data[at] == u'>' || data[at] == u'<') {
      data[--to] = mark;
      data[--to] = mark;
    } else {
      data[--to] = data[at];
    }
  }
}

// Views of the parts a walk cuts a text into, at most N. The slots are left
// unset until a part is stored: a check asks for them on every call and
// reads only those the walk filled.
template <size_t N>
class TextSlots {
 public:
  TextSlots() {}  // leaves the slots unset
  void Set(size_t i, std::u16string_view part) {
    m_data[i] = part.data();
    m_size[i] = part.size();
  }
  std::u16string_view operator[](size_t i) const { return {m_data[i], m_size[i]}; }

 private:
  const char16_t* m_data[N];
  size_t m_size[N];
};

namespace detail {

// The units from "!" to U+0084, none of them white space: one test.
inline bool IsNonSpaceAscii(char16_t ch) { return static_cast<char16_t>(ch - 0x21) < 0x85 - 0x21; }

}  // namespace detail

// CString::IsSpace, answered inline for the printable ASCII characters that
// make up most texts.
inline bool IsSpace(char16_t ch) {
  if (detail::IsNonSpaceAscii(ch)) return false;
  return ch == u' ' || CString::IsSpace(ch);
}

namespace detail {

inline std::u16string_view TrimmedEnds(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return std::u16string_view(text.data() + begin, end - begin);
}

}  // namespace detail

// The text without white space at both ends (CString's white-space class).
// Most texts a check is handed begin and end with such a unit.
inline std::u16string_view Trimmed(std::u16string_view text) {
  if (!text.empty() && detail::IsNonSpaceAscii(text.front()) && detail::IsNonSpaceAscii(text.back())) return text;
  return detail::TrimmedEnds(text);
}

// Whether text begins with first and then second: the two-character marks
// "->" and "#{", without a general comparison.
inline bool BeginsWith(std::u16string_view text, char16_t first, char16_t second) {
  return text.size() >= 2 && text[0] == first && text[1] == second;
}

// The index of the first ch in text at or after from, or npos.
inline size_t Find(std::u16string_view text, char16_t ch, size_t from = 0) {
  const size_t at = charscan::FindUnit(text.data(), from, text.size(), ch);
  return at < text.size() ? at : std::u16string_view::npos;
}
inline bool Contains(std::u16string_view text, char16_t ch) { return Find(text, ch) != std::u16string_view::npos; }
inline bool Contains(std::u16string_view text, std::u16string_view sub) {
  return text.find(sub) != std::u16string_view::npos;
}

// True when text is braces around an inside that, trimmed, begins with "->":
// a condition group that lost its "#".
inline bool IsBracedBranch(std::u16string_view text) {
  if (text.size() <= 2 || text.front() != u'{' || text.back() != u'}') return false;
  return BeginsWith(Trimmed(text.substr(1, text.size() - 2)), u'-', u'>');
}

}  // namespace textscan
