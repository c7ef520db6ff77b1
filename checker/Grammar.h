// The vocabulary of the KQS statement language, declared once: the affixes
// and the affix table, the element kinds of each place, the limits, the
// marks a check writes into its own copy of a text, and the character tests
// that several checks make. The rules (the checks of checker/*Check.cc) and
// the one-pass recognizer (checker/Recognizer.cc) both read their facts from
// here; each keeps its own walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checker/SyntaxChecker.h"
#include "common/TextScan.h"

namespace grammar {

using Text = std::u16string_view;

// ---- Affixes ----------------------------------------------------------

const char16_t kPrefix = u'?';
const char16_t kSuffix = u';';

// A statement without its affixes: trimmed, one leading "?" and one
// trailing ";" taken off (recorded in affixes), and trimmed again. Only the
// ASCII "?" and ";" count, and only one of each: "??x" leaves "?x".
struct Affixed {
  Text body;
  int32_t affixes = 0;
};
inline Affixed StripAffixes(Text text) {
  Affixed out;
  text = textscan::Trimmed(text);
  if (!text.empty() && text.front() == kPrefix) {
    out.affixes |= AffixPrefix;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.back() == kSuffix) {
    out.affixes |= AffixSuffix;
    text.remove_suffix(1);
  }
  out.body = textscan::Trimmed(text);
  return out;
}

// The affix values a form may carry in each context, one bit per value of
// the affix bits (bit 0: none, bit 1: prefix alone, bit 2: suffix alone,
// bit 3: both). Columns: ContextPlain, ContextFormalParam, ContextExprParam.
namespace affix_table {
const int kNone = 1 << 0;
const int kPrefixAlone = 1 << AffixPrefix;
const int kAny = 0xF;
struct Row {
  int32_t form;
  int fits[3];
};
constexpr Row kRows[] = {
    {FormExpression, {kPrefixAlone, kPrefixAlone, kPrefixAlone}},
    {FormCall, {kNone, kPrefixAlone, kPrefixAlone}},
    {FormGroup, {kNone | kPrefixAlone, kPrefixAlone, kNone}},
    {FormBranch, {kAny, kAny, kAny}},
};
constexpr int Column(ExprContext context) {
  return context == ContextPlain ? 0 : context == ContextFormalParam ? 1 : context == ContextExprParam ? 2 : -1;
}
}  // namespace affix_table

// Whether a body of form may carry affixes in context. A suffix fits only a
// branch; an unknown form, context or affix value fits nothing.
constexpr bool AffixesFit(int32_t form, ExprContext context, int32_t affixes) {
  const int column = affix_table::Column(context);
  if (column < 0 || affixes < 0 || affixes > (AffixPrefix | AffixSuffix)) return false;
  for (const affix_table::Row& row : affix_table::kRows)
    if (row.form == form) return (row.fits[column] >> affixes) & 1;
  return false;
}

// ---- Element kinds of each place --------------------------------------

// An operand that is not a constant: a call, a member, a global member or
// an expression element.
const int32_t kOperandTypes = e_filter_func | e_const_member | e_const_member_g | e_expression;
// A comparison operand that is not a call: a string or integer constant, a
// member or a global member.
const int32_t kComparisonOperandTypes = e_const_string | e_const_integer | e_const_member | e_const_member_g;
// An argument of a script function: a constant, a keyword or a member.
const int32_t kScriptArgumentTypes =
    e_const_string | e_const_float | e_const_integer | e_const_keyword | e_const_member;
// The return types of a function that may stand in a condition.
const int32_t kTruthReturnTypes = return_bool | return_integer;

// ---- Limits -------------------------------------------------------------

// The most branches a condition group is cut into.
const int32_t kBranchSlots = 16;
// The most arguments a call is divided into: a script function's twelve;
// a system function has at most FunctionDef::kMaxParams.
const int32_t kArgumentSlots = 12;
// A refused text of this many UTF-16 units or more is left out of its
// message.
const size_t kLongText = 30;
inline bool FitsInMessage(Text text) { return text.size() < kLongText; }

// The one function whose element arguments may not hold a "-".
constexpr Text kRound = u"round";

// ---- Marks a check writes into its own copy -----------------------------

// Separates the parts of a text once its operators are replaced.
const char16_t kMark = u'^';
// Holds the text's own "^" while the text is cut, so that only the marks
// written by the check separate its parts.
const char16_t kHeldCaret = u'\u00B2';
// Stands for a unary minus between the first and the last walk of the
// operator marking.
const char16_t kUnaryMinus = u'&';

// Every held caret of text becomes "^" again.
template <class Units>
void RestoreCarets(Units& text) {
  for (char16_t& ch : text)
    if (ch == kHeldCaret) ch = kMark;
}

// ---- Character tests ----------------------------------------------------

// The binary operators of an operator expression.
constexpr bool IsArithmetic(char16_t ch) { return ch == u'+' || ch == u'-' || ch == u'*' || ch == u'/'; }
// An arithmetic character followed by one of these forms an operator pair
// (all of which are illegal): another arithmetic character or "=".
constexpr bool FormsPairAfterOperator(char16_t next) { return IsArithmetic(next) || next == u'='; }
// The operators of a condition: "||" and "&&" join its parts.
constexpr bool IsLogic(char16_t ch) { return ch == u'|' || ch == u'&'; }

// A name like a member, which the operator check takes as an operand: no
// blank, no special character, and a first point that is neither its first
// nor its last character.
bool IsMemberLike(Text piece);

// ---- Depths -------------------------------------------------------------

// The depths by which a call's text is divided into arguments: parentheses
// (1 inside the call's own), braces and quotes. Step takes each "(", ")",
// "{", "}", '"' and "," in turn and tells whether it ends an argument: a ","
// or the ")" of the call's own parenthesis, outside quotes and braces. A ")"
// or "}" that closes nothing leaves its depth at 0.
struct ArgumentDepth {
  int parens = 0;
  int braces = 0;
  bool evenQuotes = true;

  bool Step(char16_t ch) {
    switch (ch) {
      case u'(':
        ++parens;
        return false;
      case u'{':
        ++braces;
        return false;
      case u'}':
        if (braces > 0) --braces;
        return false;
      case u'"':
        evenQuotes = !evenQuotes;
        return false;
      case u',':
        return parens == 1 && evenQuotes && braces == 0;
      default: {  // ")"
        const bool ends = parens == 1 && evenQuotes && braces == 0;
        if (parens > 0) --parens;
        return ends;
      }
    }
  }
};

}  // namespace grammar
