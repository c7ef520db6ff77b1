// The condition body check: sub-conditions joined by "||" or "&&",
// comparisons, integer constants and calls of truth-valued system functions.
#include <string>
#include <string_view>
#include <vector>

#include "checker/CheckCore.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SyntaxChecker.h"
#include "checker/TextScan.h"

namespace {

// Holds the condition's own "^" while the condition is cut, so that only
// the replaced operators separate its parts.
const char16_t kHeldCaret = u'\u00B2';
const char16_t kMark = u'^';

// A comparison operand: a string or integer constant, a member or a global
// member; else it must be a call.
const int32_t kComparisonOperandTypes = e_const_string | e_const_integer | e_const_member | e_const_member_g;
// A function may stand in a condition when it returns a truth value.
const int32_t kTruthReturnTypes = return_bool | return_integer;
// Refused texts this long are left out of the message.
const int kLongCondition = 30;

bool IsLogic(char16_t ch) { return ch == u'|' || ch == u'&'; }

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
  charscan::MarkScan<u'(', u')'> parens(text.data(), 0, text.size());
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

// Calls check(piece) for each piece as CStringFunctor::Split(text, "^^")
// gives them, in order, until one gives false.
template <class Check>
bool EachPiece(TextView text, Check&& check) {
  size_t start = 0;
  for (size_t i = textscan::FindFirstOf<kMark>(text, 0, text.size()); i < text.size();
       i = textscan::FindFirstOf<kMark>(text, i, text.size())) {
    if (!check(text.substr(start, i - start))) return false;
    while (i < text.size() && text[i] == kMark) ++i;
    start = i;
  }
  return check(text.substr(start));
}

// Calls check(text) with every held caret of text turned back into "^".
template <class Check>
bool WithCarets(CSyntaxChecker& checker, TextView text, Check&& check) {
  if (!textscan::Contains(text, kHeldCaret)) return check(text);
  CScratchText restored(CCheckCore::Scratch(checker).texts);
  CTextBuffer& own = restored.Text();
  own.assign(text.data(), text.size());
  for (char16_t& ch : own)
    if (ch == kHeldCaret) ch = u'^';
  return check(TextView(own));
}

bool CheckConditionText(CSyntaxChecker& checker, TextView condition) {
  CScratchText scratch(CCheckCore::Scratch(checker).texts);
  CTextBuffer& work = scratch.Text();
  // Where the last "||" or "&&" and the last comparison begin in work, and
  // whether there is a parenthesis at all. Blanking the grouping
  // parentheses and cutting the condition out of work below move no
  // character and drop none of these.
  const size_t none = TextView::npos;
  size_t lastLogic = none;
  size_t lastComparison = none;
  bool parenthesis = false;
  {
    // The copy with its carets held, trimmed and without blanks, in one
    // walk (Compact of the held text) over the copy itself: a run moves only
    // once a blank before it has been dropped, and never onto a character
    // not yet read.
    const TextView trimmed = textscan::Trimmed(condition);
    work.assign(trimmed.data(), trimmed.size());
    char16_t* const out = work.data();
    size_t kept = 0;
    char16_t prev = 0;
    charscan::MarkScan<u' ', u'^', u'|', u'&', u'>', u'<', u'=', u'(', u')'> stops(out, 0, trimmed.size());
    for (size_t i = 0;;) {
      // The run up to the next character the copy acts on is taken as it is.
      const size_t stop = stops.Next();
      if (stop > i) {
        if (kept != i)
          for (size_t at = i; at < stop; ++at) out[kept + (at - i)] = out[at];
        kept += stop - i;
        prev = out[kept - 1];
      }
      if (stop == trimmed.size()) break;
      const char16_t ch = out[stop];
      i = stop + 1;
      if (ch == u' ') continue;
      switch (ch) {
        case u'^':
          out[kept++] = kHeldCaret;
          prev = ch;
          continue;
        case u'|':
        case u'&':
          if (prev == ch) lastLogic = kept - 1;
          break;
        case u'>':
        case u'<':
          lastComparison = kept;
          break;
        case u'=':
          if (prev == u'=' || prev == u'!') lastComparison = kept - 1;
          break;
        case u'(':
        case u')':
          parenthesis = true;
          break;
        default:
          break;
      }
      out[kept++] = ch;
      prev = ch;
    }
    work.resize(kept);
  }
  // Without parentheses there is nothing to blank (and no mark in work:
  // its carets are held).
  if (parenthesis && BlankGrouping(work, CCheckCore::Scratch(checker).openParens, true) != kGroupingClosed)
    return false;
  TextView text = textscan::Trimmed(work);
  while (text.size() >= 2 && text.front() == u'(' && text.back() == u')')
    text = textscan::Trimmed(text.substr(1, text.size() - 2));
  // The condition is work[from, from + size) from here on.
  const size_t from = static_cast<size_t>(text.data() - work.data());
  work.resize(from + text.size());

  CString& error = checker.m_strError;
  // A system function called in a condition must return a truth value.
  auto testCalledName = [&checker, &error](TextView call) {
    const size_t paren = textscan::Find(call, u'(');
    const TextView name = paren == TextView::npos ? TextView() : call.substr(0, paren);
    if (const FunctionDef* found = CCheckCore::FindFunction(checker, name)) {
      if (found->returnValue & kTruthReturnTypes) return true;
      error = kqs::kMsgConditionNotBool;
      return false;
    }
    if (!name.empty() && name.front() == u'?' && CCheckCore::FindFunction(checker, name.substr(1)))
      error = kqs::kMsgConditionPrefixedCall;
    return false;  // a script function, or no function at all
  };
  auto refuse = [&error](const char16_t* message, TextView part) {
    if (part.size() < static_cast<size_t>(kLongCondition))
      error.Format(message, part);
    else
      error = kqs::kMsgConditionLong;
    return false;
  };

  // Sub-conditions, with no precedence between "||" and "&&": each part is
  // a condition of its own. Only operators after the condition's first
  // character count.
  const bool logic = lastLogic != none && lastLogic > from;
  const bool comparison = lastComparison != none && lastComparison > from;
  if (logic) {
    // "||" and then "&&" replaced left to right: the two share no character,
    // so one walk pairs each run of "|" and each run of "&" from its start
    // just as two would.
    char16_t* const data = work.data();
    const size_t size = work.size();
    charscan::MarkScan<u'|', u'&'> logicChars(data, from, size);
    for (size_t i = logicChars.Next(); i + 1 < size; i = logicChars.Next()) {
      if (data[i + 1] == data[i]) {
        data[i] = data[i + 1] = kMark;
        logicChars.SkipTo(i + 2);
      }
    }
    // A part keeps its held carets: the part's own check would turn them
    // back into "^" only to hold them again.
    return EachPiece(TextView(work).substr(from), [&checker](TextView piece) {
      return CCheckCore::ConditionBody(checker, textscan::Trimmed(piece));
    });
  }

  // A comparison: every operand a constant, a member or a truth-valued
  // call. Three or more operands are taken like two.
  if (comparison) {
    textscan::ReplaceComparisons(work, from, kMark, false);
    return EachPiece(TextView(work).substr(from), [&](TextView piece) {
      return WithCarets(checker, textscan::Trimmed(piece), [&](TextView operand) {
        if (CCheckCore::TypedElement(checker, operand, kComparisonOperandTypes)) return true;
        if (!CCheckCore::TypedElement(checker, operand, e_filter_func))
          return refuse(kqs::kMsgConditionOperand, operand);
        return testCalledName(operand);
      });
    });
  }

  // A single operand: an integer constant or a truth-valued call.
  return WithCarets(checker, text, [&](TextView operand) {
    if (CCheckCore::TypedElement(checker, operand, e_const_integer)) return true;
    if (!CCheckCore::TypedElement(checker, operand, e_filter_func)) return refuse(kqs::kMsgConditionSingle, operand);
    return testCalledName(operand);
  });
}

}  // namespace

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

bool CCheckCore::ConditionBody(CSyntaxChecker& checker, TextView text) {
  return RunNested(checker, [&] { return CheckConditionText(checker, text); });
}

bool CSyntaxChecker::CheckConditionBody(CString text) { return CCheckCore::ConditionBody(*this, text.View()); }
