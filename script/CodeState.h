// Comments and string constants in a script's text: the rule that decides
// where they stand, as editors ask it where a place stands (in code, in a
// comment, in a string constant) for completion, signature help and the
// ignore comment. The file scanner's walk, which visits only the marks of
// its index, takes the same steps at them; both are held against the plain
// model of the file grammar in the tests (script_ScannerModelTest) and in
// fuzz_scanner. Its line end (EndsLine) is the scanner's own.
//
// The rule: "/*" opens a comment, outside a string constant; comments nest
// and run over lines, and "*/" closes the innermost one open. A string
// constant runs from a double quote outside comments to the next one on
// its line, or to the line's end; "/*" in it is text. The two units of
// "/*" and of "*/" are taken together, so "/*/" opens a comment and does
// not close it. A line ends at a line feed, or at a carriage return that no
// line feed follows.
//
// Every unit the rule turns on is ASCII, so the rule reads UTF-16 and UTF-8
// alike: no unit of a UTF-8 sequence beyond ASCII is an ASCII byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kqscli {

// Whether the unit at i of s[0, n) ends a line: a line feed, or a carriage
// return that no line feed follows (a file with the old Mac line ends has
// lines too).
template <class Unit>
inline bool EndsLine(const Unit* s, size_t i, size_t n) {
  return s[i] == Unit('\n') || (s[i] == Unit('\r') && (i + 1 == n || s[i + 1] != Unit('\n')));
}

// Where a place stands: the comments open there and whether a string
// constant is.
struct CodePlace {
  uint32_t depth = 0;
  bool quoted = false;
  bool InCode() const { return depth == 0 && !quoted; }
  bool InComment() const { return depth > 0; }
};

// The rule, moved over a text one unit at a time, in order.
class CCodeState {
 public:
  // What a unit does.
  enum Step : uint8_t {
    kText,          // nothing: a unit of code, of a comment or of a string constant
    kLineEnd,       // ends its line, and a string constant open on it
    kQuote,         // opens or closes a string constant
    kOpen,          // "/*": a comment opens, or one inside those open
    kClose,         // "*/" in a comment: the innermost closes
    kQuotedOpener,  // "/*" in a string constant: text
  };
  // How many units a step takes: both of a pair that opens or closes.
  static constexpr size_t Units(Step step) { return step == kOpen || step == kClose ? 2 : 1; }

  // Takes the unit at i of s[0, n) (with the next one, for a pair).
  template <class Unit>
  Step Take(const Unit* s, size_t i, size_t n) {
    const Unit c = s[i];
    if (EndsLine(s, i, n)) {
      m_place.quoted = false;
      return kLineEnd;
    }
    if (c == Unit('/') && i + 1 < n && s[i + 1] == Unit('*')) {
      if (m_place.quoted) return kQuotedOpener;
      ++m_place.depth;
      return kOpen;
    }
    if (m_place.depth > 0) {
      if (c != Unit('*') || i + 1 >= n || s[i + 1] != Unit('/')) return kText;
      --m_place.depth;
      return kClose;
    }
    if (c != Unit('"')) return kText;
    m_place.quoted = !m_place.quoted;
    return kQuote;
  }

  const CodePlace& Place() const { return m_place; }
  uint32_t Depth() const { return m_place.depth; }

 private:
  CodePlace m_place;
};

// The places of one text asked in increasing order, each in the time of
// the distance from the one before. The place at an offset is that after
// the units before it; a pair counts only when it stands wholly before it,
// so that the place between the "/" and the "*" of an opener is outside the
// comment, and the one between the "*" and the "/" of a closer inside.
template <class Unit>
class CCodeCursor {
 public:
  explicit CCodeCursor(std::basic_string_view<Unit> text) : m_text(text) {}

  // An offset before the one asked last is counted again from the start.
  CodePlace At(size_t offset) {
    if (offset < m_asked) *this = CCodeCursor(m_text);
    m_asked = offset;
    const Unit* s = m_text.data();
    const size_t n = m_text.size();
    if (offset > n) offset = n;
    while (m_next < offset) {
      // Units that no rule turns on are passed at once.
      if (!IsMark(s[m_next])) {
        ++m_next;
        continue;
      }
      m_before = m_state.Place();
      m_next += CCodeState::Units(m_state.Take(s, m_next, n));
    }
    // Past the offset only when it cuts the pair taken last.
    return m_next > offset ? m_before : m_state.Place();
  }

 private:
  static bool IsMark(Unit c) {
    return c == Unit('\n') || c == Unit('\r') || c == Unit('"') || c == Unit('/') || c == Unit('*');
  }

  std::basic_string_view<Unit> m_text;
  CCodeState m_state;
  CodePlace m_before;  // before the step taken last
  size_t m_next = 0;   // the first unit not taken
  size_t m_asked = 0;  // the offset asked last
};

}  // namespace kqscli
