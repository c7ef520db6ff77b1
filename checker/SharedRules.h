// The rules that several checks of the checker share, on views of their
// texts: the statement helpers, the operator marking and the comparison
// replacement, and the division of a call into its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checker/ElementRules.h"
#include "checker/Grammar.h"
#include "checker/SyntaxChecker.h"
#include "common/TextScan.h"

using TextView = std::u16string_view;

// Views of the parts a walk cuts a text into, at most N. The slots are left
// unset until a part is stored: a check asks for them on every call and
// reads only those the walk filled.
template <size_t N>
class TextSlots {
 public:
  TextSlots() {}  // leaves the slots unset
  void Set(size_t i, TextView part) {
    m_data[i] = part.data();
    m_size[i] = part.size();
  }
  TextView operator[](size_t i) const { return {m_data[i], m_size[i]}; }

 private:
  const char16_t* m_data[N];
  size_t m_size[N];
};

namespace rules {

// The text after StripBlockComment.
TextView StripComment(TextView text);
// The outermost parenthesis opened by the first "(" of the trimmed text
// closes only at its last character, or never.
bool WholeCall(TextView text);
// Divides a call into its arguments, as SplitCallArguments does:
// store(index, argument) takes each of them. Gives their number, or -1 when
// there are more than capacity. An argument ends where ArgumentDepth says;
// a "(" at depth 0 starts the list anew.
template <class Store>
int32_t WalkArguments(TextView call, int32_t capacity, Store&& store) {
  grammar::ArgumentDepth depth;
  size_t start = 0;
  int32_t count = 0;
  bool firstBlank = false;
  textscan::MarkScan<u'(', u')', u'{', u'}', u'"', u','> stops(call.data(), 0, call.size());
  for (size_t i = stops.Next(); i < call.size(); i = stops.Next()) {
    if (call[i] == u'(' && depth.parens == 0) start = i + 1;
    if (!depth.Step(call[i])) continue;
    if (count >= capacity) return -1;
    const TextView argument = call.substr(start, i - start);
    if (count == 0) firstBlank = textscan::Trimmed(argument).empty();
    store(count++, argument);
    start = i + 1;
  }
  // f() and f( ) have no arguments.
  if (count == 1 && firstBlank) return 0;
  return count;
}

// The walk of SplitConditionBranches on a trimmed text; store(index,
// branch) takes each branch.
template <class Store>
int32_t WalkBranches(TextView v, int32_t capacity, Store&& store) {
  int parens = 0;
  int braces = 0;
  bool inQuotes = false;
  bool strayParen = false;
  bool strayBrace = false;
  bool colonSeen = false;
  size_t start = 0;
  int32_t count = 0;
  textscan::MarkScan<u'"', u'(', u')', u'{', u'}', u':', u';'> stops(v.data(), 0, v.size());
  for (size_t i = stops.Next(); i < v.size(); i = stops.Next()) {
    switch (v[i]) {
      case u'"':
        inQuotes = !inQuotes;
        break;
      case u'(':
        ++parens;
        break;
      case u'{':
        ++braces;
        break;
      case u')':
        if (parens > 0)
          --parens;
        else
          strayParen = true;
        break;
      case u'}':
        if (braces > 0)
          --braces;
        else
          strayBrace = true;
        break;
      case u':':
        colonSeen = true;
        break;
      case u';':
        if (parens != 0 || braces != 0 || inQuotes || strayParen || strayBrace) break;
        if (count >= capacity) return kSplitTooMany;
        if (!colonSeen) return kSplitMissingColon;
        colonSeen = false;
        store(count++, textscan::Trimmed(v.substr(start, i + 1 - start)));
        start = i + 1;
        break;
      default:
        break;
    }
  }
  if (strayParen || strayBrace) return kSplitBracketError;
  // What follows the last ";" is one more branch, colon or not.
  if (start < v.size()) {
    if (count >= capacity) return kSplitTooMany;
    store(count++, v.substr(start));
  }
  return count;
}

using ArgumentSlots = TextSlots<grammar::kArgumentSlots>;
// WalkArguments into the first capacity slots, at most kArgumentSlots.
inline int32_t SplitArguments(TextView call, ArgumentSlots& slots, int32_t capacity) {
  return WalkArguments(call, capacity,
                       [&slots](int32_t i, TextView argument) { slots.Set(static_cast<size_t>(i), argument); });
}

// The blanks the operator marking passes over when it looks back for the
// character before an operator (PrevNonBlank): no other white space.
inline bool IsMarkingBlank(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; }

// Whether MarkOperators would change text.
bool MarkingChanges(TextView text);
// Whether text begins with "#{" and that brace stays open up to its last
// character.
bool GroupStaysOpen(TextView text);
// True when text is braces around an inside that, trimmed, begins with
// "->": a condition group that lost its "#".
bool IsBracedBranch(TextView text);

}  // namespace rules

// Every "||" and then every "&&" of text[from..], left to right without
// overlap, becomes two marks "^^".
void ReplaceLogic(CTextBuffer& text, size_t from);

// The comparison operators, each replaced by two marks, in the order they
// are replaced: each two-character operator before the one-character
// operator that is its first half. withLogic adds "||" and "&&" after "!=".
// Every occurrence in text[from..] of each in turn becomes "^^"; the text
// grows by one unit for each ">" and "<".
void ReplaceComparisons(CTextBuffer& text, size_t from, bool withLogic);
