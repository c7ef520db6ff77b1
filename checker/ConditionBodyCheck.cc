// The condition body check: sub-conditions joined by "||" or "&&",
// comparisons, integer constants and calls of truth-valued system functions.
#include <string_view>
#include <vector>

#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SyntaxChecker.h"
#include "checker/TextScan.h"
#include "standins/trelvo/CStringFunctor.h"
#include "standins/trelvo/CVtList.h"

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

// Two-character operators come before the one-character operator that is
// their first half.
const char16_t* const kComparisons[] = {u"==", u"!=", u">=", u">", u"<=", u"<"};

bool IsLogic(char16_t ch) { return ch == u'|' || ch == u'&'; }

// True when sub occurs in text at some index after the first.
bool OccursAfterStart(const CString& text, std::u16string_view sub) { return text.Find(sub, 1) >= 0; }

}  // namespace

bool BlankGroupingParentheses(CString& text) {
  text.Trim();
  text.Remove(u' ');
  const int length = text.GetLength();
  if (length == 0) return true;
  std::u16string work(text.View());
  std::vector<int> open;
  bool strayClose = false;
  for (int i = 0; i < length; ++i) {
    if (work[i] == u'(') {
      if (strayClose) return false;
      open.push_back(i);
      if (i == 0 || IsLogic(work[i - 1])) work[i] = kMark;
    } else if (work[i] == u')') {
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
      if (grouping) work[i] = kMark;
    }
  }
  for (char16_t& ch : work)
    if (ch == kMark) ch = u' ';
  text = CString(work);
  return open.empty();
}

bool CSyntaxChecker::CheckConditionBody(CString text) {
  return RunNested(*this, [&] {
    text.Replace(u'^', kHeldCaret);
    if (!BlankGroupingParentheses(text)) return false;
    {
      std::u16string_view inside = textscan::Trimmed(text.View());
      while (inside.size() >= 2 && inside.front() == u'(' && inside.back() == u')')
        inside = textscan::Trimmed(inside.substr(1, inside.size() - 2));
      text = CString(inside);
    }

    // A system function called in a condition must return a truth value.
    auto testCalledName = [this](const CString& call) {
      const CString name = call.Left(call.Find(u'('));
      const auto found = m_mapFunctions.find(name);
      if (found != m_mapFunctions.end()) {
        if (found->second.returnValue & kTruthReturnTypes) return true;
        m_strError = kqs::kMsgConditionNotBool;
        return false;
      }
      if (name.StartsWith(u"?") && m_mapFunctions.find(name.Mid(1)) != m_mapFunctions.end())
        m_strError = kqs::kMsgConditionPrefixedCall;
      return false;  // a script function, or no function at all
    };
    auto refuse = [this](const char16_t* message, const CString& part) {
      if (part.GetLength() < kLongCondition)
        m_strError.Format(message, part);
      else
        m_strError = kqs::kMsgConditionLong;
      return false;
    };
    auto cut = [](CString& whole, trelvo::data::CVtList<CString>& pieces) {
      trelvo::commkit::CStringFunctor::Split(whole, u"^^", pieces);
      whole.Empty();
    };

    // Sub-conditions, with no precedence between "||" and "&&": each part is
    // a condition of its own.
    if (OccursAfterStart(text, u"||") || OccursAfterStart(text, u"&&")) {
      text.Replace(u"||", u"^^");
      text.Replace(u"&&", u"^^");
      trelvo::data::CVtList<CString> pieces;
      cut(text, pieces);
      bool ok = true;
      for (int i = 0; ok && i < pieces.GetCount(); ++i) {
        CString piece = std::move(pieces[i]);
        piece.Trim();
        piece.Replace(kHeldCaret, u'^');
        ok = CheckConditionBody(std::move(piece));
      }
      pieces.RemoveAll();
      return ok;
    }

    // A comparison: every operand a constant, a member or a truth-valued
    // call. Three or more operands are taken like two.
    bool comparison = false;
    for (const char16_t* op : kComparisons) comparison = comparison || OccursAfterStart(text, op);
    if (comparison) {
      for (const char16_t* op : kComparisons) text.Replace(op, u"^^");
      trelvo::data::CVtList<CString> pieces;
      cut(text, pieces);
      bool ok = true;
      for (int i = 0; ok && i < pieces.GetCount(); ++i) {
        CString piece = std::move(pieces[i]);
        piece.Trim();
        piece.Replace(kHeldCaret, u'^');
        if (CheckTypedElement(piece, kComparisonOperandTypes)) continue;
        if (!CheckTypedElement(piece, e_filter_func))
          ok = refuse(kqs::kMsgConditionOperand, piece);
        else
          ok = testCalledName(piece);
      }
      pieces.RemoveAll();
      return ok;
    }

    // A single operand: an integer constant or a truth-valued call.
    text.Replace(kHeldCaret, u'^');
    if (CheckTypedElement(text, e_const_integer)) return true;
    if (!CheckTypedElement(text, e_filter_func)) return refuse(kqs::kMsgConditionSingle, text);
    return testCalledName(text);
  });
}
