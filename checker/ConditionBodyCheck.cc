// The condition body check: sub-conditions joined by "||" or "&&",
// comparisons, integer constants and calls of truth-valued system functions.
#include <string>
#include <string_view>
#include <vector>

#include "checker/Grammar.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SharedRules.h"
#include "checker/SyntaxChecker.h"
#include "common/TextScan.h"

namespace {

using grammar::IsLogic;
using grammar::kHeldCaret;
using grammar::kMark;

// The first step of BlankGroupingParentheses: trimmed, without blanks.
void Compact(std::u16string& work) {
  const TextView trimmed = textscan::Trimmed(work);
  const size_t begin = static_cast<size_t>(trimmed.data() - work.data());
  work.erase(begin + trimmed.size());
  work.erase(0, begin);
  size_t kept = 0;
  for (char16_t ch : work)
    if (ch != u' ') work[kept++] = ch;
  work.resize(kept);
}

enum GroupingResult { kGroupingClosed, kGroupingOpen, kGroupingStrayClose };

// The rest of BlankGroupingParentheses on a compacted text; open is a stack
// to use. On kGroupingStrayClose the walk stopped half-way.
template <class Text>
GroupingResult BlankGrouping(Text& work, std::vector<int>& open, bool caretsHeld) {
  const int length = static_cast<int>(work.size());
  if (length == 0) return kGroupingClosed;
  open.clear();
  bool strayClose = false;
  bool marked = false;
  const TextView text(work);
  // A walk writes only at the parenthesis it stands on.
  textscan::MarkScan<u'(', u')'> parens(text.data(), 0, text.size());
  for (int i = static_cast<int>(parens.Next()); i < length; i = static_cast<int>(parens.Next())) {
    if (work[i] == u'(') {
      if (strayClose) return kGroupingStrayClose;
      open.push_back(i);
      if (i == 0 || IsLogic(work[i - 1])) {
        work[i] = kMark;
        marked = true;
      }
    } else {
      if (open.empty()) {
        strayClose = true;
        continue;
      }
      const int p = open.back();
      open.pop_back();
      strayClose = false;
      // Parentheses that open the condition or follow "||"/"&&" and close
      // before "||", "&&" or the end only group sub-conditions.
      const bool grouping =
          p == 0 ? (i + 1 == length || IsLogic(work[i + 1])) : IsLogic(work[static_cast<size_t>(p) - 1]);
      if (grouping) {
        work[i] = kMark;
        marked = true;
      }
    }
  }
  // Every mark becomes a blank; a text whose own carets are held holds no
  // mark but those written here.
  if (marked || !caretsHeld)
    for (char16_t& ch : work)
      if (ch == kMark) ch = u' ';
  return open.empty() ? kGroupingClosed : kGroupingOpen;
}

// Whether A B occurs in text at a position after the start.
template <char16_t A, char16_t B>
bool OccursAfterStart(TextView text) {
  return textscan::FindPair<A, B>(text, 1) != textscan::kNotFound;
}

}  // namespace

// Checks one condition on a copy of its own: its carets held, without
// blanks, its grouping parentheses blanked and the parentheses around it
// all dropped.
bool CSyntaxChecker::ConditionText(TextView condition) {
  CScratchText scratch(m_scratch.texts);
  CTextBuffer& work = scratch.Text();
  const TextView trimmed = textscan::Trimmed(condition);
  work.resize(trimmed.size());
  size_t kept = 0;
  for (const char16_t ch : trimmed)
    if (ch != u' ') work[kept++] = ch == u'^' ? kHeldCaret : ch;
  work.resize(kept);
  if (BlankGrouping(work, m_scratch.openParens, true) != kGroupingClosed) return false;
  TextView text = textscan::Trimmed(work);
  while (!text.empty() && text.front() == u'(' && text.back() == u')')
    text = textscan::Trimmed(text.substr(1, text.size() - 2));
  // The condition is work[from, from + size) from here on.
  const size_t from = static_cast<size_t>(text.data() - work.data());
  work.resize(from + text.size());

  // Sub-conditions, with no precedence between "||" and "&&": each part is
  // a condition of its own, checked with its carets still held.
  if (OccursAfterStart<u'|', u'|'>(text) || OccursAfterStart<u'&', u'&'>(text)) {
    ReplaceLogic(work, from);
    return textscan::EachPiece<kMark>(TextView(work).substr(from),
                                      [&](TextView piece) { return ConditionBody(textscan::Trimmed(piece)); });
  }

  // An operand with its carets "^" again.
  auto withCarets = [&](TextView part, auto&& check) {
    if (!textscan::Contains(part, kHeldCaret)) return check(part);
    CScratchText restored(m_scratch.texts);
    CTextBuffer& own = restored.Text();
    own.assign(part.data(), part.size());
    grammar::RestoreCarets(own);
    return check(TextView(own));
  };
  // Refused texts this long are left out of the message.
  auto refuse = [&](const char16_t* message, TextView part) {
    WriteError(CErrorWrite::Replace(grammar::FitsInMessage(part) ? CString::Formatted(message, part)
                                                                 : CString(kqs::kMsgConditionLong)));
    return false;
  };

  // A comparison: every operand a constant, a member or a truth-valued
  // call. Three or more operands are taken like two.
  if (OccursAfterStart<u'!', u'='>(text) || OccursAfterStart<u'=', u'='>(text) ||
      textscan::FindFirstOf<u'<', u'>'>(text, 1, text.size()) < text.size()) {
    ReplaceComparisons(work, from, false);
    return textscan::EachPiece<kMark>(TextView(work).substr(from), [&](TextView piece) {
      return withCarets(textscan::Trimmed(piece), [&](TextView operand) {
        if (TypedElement(operand, grammar::kComparisonOperandTypes)) return true;
        if (!TypedElement(operand, e_filter_func)) return refuse(kqs::kMsgConditionOperand, operand);
        return CalledNameIsCondition(operand);
      });
    });
  }

  // A single operand: an integer constant or a truth-valued call.
  return withCarets(text, [&](TextView operand) {
    if (TypedElement(operand, e_const_integer)) return true;
    if (!TypedElement(operand, e_filter_func)) return refuse(kqs::kMsgConditionSingle, operand);
    return CalledNameIsCondition(operand);
  });
}

// A system function called in a condition must return a truth value; a
// script function, or no function at all, is refused.
bool CSyntaxChecker::CalledNameIsCondition(TextView call) {
  const size_t paren = textscan::Find(call, u'(');
  const TextView name = paren == textscan::kNotFound ? TextView() : call.substr(0, paren);
  if (const FunctionDef* found = FindFunction(name)) {
    if (found->returnValue & grammar::kTruthReturnTypes) return true;
    WriteError(CErrorWrite::Replace(kqs::kMsgConditionNotBool));
    return false;
  }
  if (!name.empty() && name.front() == grammar::kPrefix && FindFunction(name.substr(1)))
    WriteError(CErrorWrite::Replace(kqs::kMsgConditionPrefixedCall));
  return false;
}

bool BlankGroupingParentheses(CString& text) {
  std::u16string work(text.View());
  Compact(work);
  text = CString(work);
  std::vector<int> open;
  const GroupingResult result = BlankGrouping(work, open, false);
  // A walk that stopped half-way leaves the compacted text.
  if (result != kGroupingStrayClose) text = CString(work);
  return result == kGroupingClosed;
}

bool CSyntaxChecker::ConditionBody(TextView text) {
  return RunNested(*this, CNestingGuard::kSameLevel, [&] { return ConditionText(text); });
}

bool CSyntaxChecker::CheckConditionBody(CString text) { return ConditionBody(text.View()); }
