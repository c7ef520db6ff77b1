// The calls in a statement's text, found one way for every use: the
// language server's references and rename, the note that names the table's
// nearest function, and the warnings about called names. A call is a name
// followed by "(" outside string constants. A name of the function table
// calls its function; any other name that is a plain identifier (letters,
// digits, "_") is a name the table lacks, and any other, such as 订单计价 or
// $calc, calls a script function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/TextScan.h"

namespace kqscli {

struct ScannedStatement;

// Whether c ends a name: blanks and the characters of the statement syntax,
// ( ) , ; " ? : + - * / = < > ! & | { } # ^ ~ [ ].
inline bool IsNameBreak(char16_t c) {
  // The ASCII breaks but the blanks, a bit for each code.
  constexpr uint64_t kLow = (1ull << '(') | (1ull << ')') | (1ull << ',') | (1ull << ';') | (1ull << '"') |
                            (1ull << '?') | (1ull << ':') | (1ull << '+') | (1ull << '-') | (1ull << '*') |
                            (1ull << '/') | (1ull << '=') | (1ull << '<') | (1ull << '>') | (1ull << '!') |
                            (1ull << '&') | (1ull << '#');
  constexpr uint64_t kHigh = (1ull << ('|' - 64)) | (1ull << ('{' - 64)) | (1ull << ('}' - 64)) | (1ull << ('^' - 64)) |
                             (1ull << ('~' - 64)) | (1ull << ('[' - 64)) | (1ull << (']' - 64));
  if (c < 64) return ((kLow >> c) & 1) != 0 || textscan::IsSpace(c);
  if (c < 128) return ((kHigh >> (c - 64)) & 1) != 0;
  return textscan::IsSpace(c);
}

// A call's name, [start, end) in UTF-16 units of the text it was found in.
struct CallSite {
  uint32_t start = 0;
  uint32_t end = 0;
};

// Appends to out each call in [start, end) of code, in order: before each
// "(" outside string constants, blanks passed over, the run of characters
// that are no name breaks. A run that is empty or starts with a digit (a
// number before a parenthesis) names nothing.
void FindCalls(std::u16string_view code, size_t start, size_t end, std::vector<CallSite>* out);

// The calls of name in the statements of code.
void FindCalls(std::u16string_view code, const std::vector<ScannedStatement>& statements, std::u16string_view name,
               std::vector<CallSite>* out);

// A set of names that outlives the texts they came from (the functions of
// every file of a run), each held once: its characters in one text and a
// table of 8 bytes a slot, open addressed, at most three quarters full.
// Names longer than a statement may be are no call's and are not kept.
class CNameSet {
 public:
  static constexpr size_t kMaxName = 65536;

  void Add(std::u16string_view name);
  bool Contains(std::u16string_view name) const;
  // Each name, in no particular order.
  template <class Visit>
  void Each(Visit&& visit) const {
    for (const uint64_t slot : m_slots) {
      if (slot != 0) visit(NameOf(slot));
    }
  }

 private:
  std::u16string_view NameOf(uint64_t slot) const;
  size_t SlotOf(std::u16string_view name) const;

  std::u16string m_text;
  std::vector<uint64_t> m_slots;  // (start << 17 | length) + 1 of each name in m_text; 0 is free
  size_t m_count = 0;
};

// Whether a function whose name has(name) tells of answers a call of
// callee: one of its name, or, for a name written with a leading "$" (which
// makes any name a script function's, a plain one too), of the name after
// it.
template <class Char, class Has>
bool Answered(std::basic_string_view<Char> callee, const Has& has) {
  if (has(callee)) return true;
  return callee.size() > 1 && callee[0] == Char('$') && has(callee.substr(1));
}

// Whether a function of names answers a call of callee.
inline bool Defines(const CNameSet& names, std::u16string_view callee) {
  return Answered(callee, [&names](std::u16string_view name) { return names.Contains(name); });
}

}  // namespace kqscli
