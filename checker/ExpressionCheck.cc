// Statement classification and the expression check: the outer syntax of a
// statement (prefix "?", body, suffix ";") and the check of a text in the
// place where it stands.
#include <string_view>

#include "checker/Messages.h"
#include "checker/SyntaxChecker.h"

namespace {

// The affix values a form may carry in each context, one bit per value of
// the affix bits (bit 0: none, bit 1: prefix alone, bit 2: suffix alone,
// bit 3: both). Columns: ContextPlain, ContextFormalParam, ContextExprParam.
const int kNone = 1 << 0;
const int kPrefixAlone = 1 << AffixPrefix;
const int kAnyAffixes = 0xF;

struct AffixRule {
  int32_t form;
  int fits[3];
};

const AffixRule kAffixRules[] = {
    {FormExpression, {kPrefixAlone, kPrefixAlone, kPrefixAlone}},
    {FormCall, {kNone, kPrefixAlone, kPrefixAlone}},
    {FormGroup, {kNone | kPrefixAlone, kPrefixAlone, kNone}},
    {FormBranch, {kAnyAffixes, kAnyAffixes, kAnyAffixes}},
};

int ContextColumn(ExprContext context) {
  switch (context) {
    case ContextPlain:
      return 0;
    case ContextFormalParam:
      return 1;
    case ContextExprParam:
      return 2;
  }
  return -1;
}

}  // namespace

bool CheckAffixes(int32_t form, ExprContext context, int32_t affixes) {
  const int column = ContextColumn(context);
  if (column < 0 || affixes < 0 || affixes > (AffixPrefix | AffixSuffix)) return false;
  for (const AffixRule& rule : kAffixRules)
    if (rule.form == form) return (rule.fits[column] >> affixes) & 1;
  return false;
}

void StripGroupBraces(CString& text) {
  text.Trim();
  if (text.GetLength() >= 3 && text.StartsWith(u"#{") && text.EndsWith(u"}")) {
    text = text.Mid(2, text.GetLength() - 3);
    text.Trim();
  }
}

// Drops the first block comment together with everything before it. Only
// the "*/" that closes the outermost comment cuts; after a cut the walk goes
// on at the next index of the shortened text (so a comment that follows
// directly may stay). The shortened text is held as an offset into the
// original, so that many comments in a row cost one walk.
void StripBlockComment(CString& text) {
  text.Trim();
  const std::u16string_view v = text.View();
  // Both marks hold a "*": without one there is nothing to cut.
  if (v.find(u'*') == std::u16string_view::npos) return;
  const int length = static_cast<int>(v.size());
  int start = 0;  // the current text is v[start..]
  int open = 0;
  for (int i = 0; i < length - start; ++i) {
    const int at = start + i;
    if (at + 1 < length && v[at] == u'/' && v[at + 1] == u'*') ++open;
    if (at + 1 < length && v[at] == u'*' && v[at + 1] == u'/' && (i == 0 || v[at - 1] != u'/')) {
      if (open == 1) start = at + 2;
      if (open != 0) --open;
    }
  }
  if (start > 0) text = text.Mid(start);
}

// True when the outermost parenthesis opened by the first "(" closes only at
// the last character, or never.
bool IsWholeCall(CString text) {
  text.Trim();
  const std::u16string_view v = text.View();
  int depth = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == u'(') {
      ++depth;
    } else if (v[i] == u')') {
      if (depth == 1 && i + 1 != v.size()) return false;
      if (depth > 0) --depth;
    }
  }
  return true;
}

int32_t CSyntaxChecker::ClassifyStatement(CString& text, int32_t& affixes) {
  text.Trim();
  affixes = 0;
  if (!text.IsEmpty() && text[0] == u'?') {
    affixes |= AffixPrefix;
    text = text.Mid(1);
  }
  if (!text.IsEmpty() && text[text.GetLength() - 1] == u';') {
    affixes |= AffixSuffix;
    text = text.Left(text.GetLength() - 1);
  }
  text.Trim();

  if (text.GetLength() > 2) {
    if (text.StartsWith(u"->")) return FormBranch;
    if (text.StartsWith(u"#{")) {
      // A group holds nothing outside its braces that the operator marking
      // would change; #{...}+1 and #{...}+#{...} are expressions.
      if (!MarkOperatorsChanges(text)) return FormGroup;
      if (!text.EndsWith(u"}")) return FormExpression;
      CString inside = text;
      StripGroupBraces(inside);
      if (inside.GetLength() >= 2 && inside.StartsWith(u"->")) return FormExpression;
    }
  }

  // A call: the name before the first "(", exactly as it stands, is a system
  // function, and the call spans the whole body.
  const int paren = text.Find(u'(');
  if (paren <= 0) return FormExpression;
  if (m_mapFunctions.find(text.Left(paren)) == m_mapFunctions.end()) return FormExpression;
  return IsWholeCall(text) ? FormCall : FormExpression;
}

bool CSyntaxChecker::CheckExpression(CString text, ExprContext context) {
  if (text.IsEmpty()) {
    m_strError = kqs::kMsgEmptyExpression;
    return false;
  }
  StripBlockComment(text);
  int32_t affixes = 0;
  const int32_t form = ClassifyStatement(text, affixes);
  const bool fit = CheckAffixes(form, context, affixes);

  switch (form) {
    case FormBranch:
      return true;

    case FormCall: {
      if (fit) return CheckFunctionCall(text);
      const CString name = text.Left(text.Find(u'('));
      if (affixes & AffixSuffix)
        m_strError.Format(kqs::kMsgCallSuffix, name);
      else if (affixes & AffixPrefix)
        m_strError.Format(kqs::kMsgCallPrefix, name);
      // A bare call in a formal-parameter place is refused without a message
      // of its own: the function call check writes one.
      if (context == ContextExprParam) m_strError.Format(kqs::kMsgCallExprParamMissingPrefix, name);
      return false;
    }

    case FormGroup:
      if (fit) return CheckConditionGroup(text);
      if (context == ContextFormalParam)
        m_strError = kqs::kMsgGroupFormalMissingPrefix;
      else
        m_strError = kqs::kMsgGroupAffixes;
      return false;

    default: {
      bool allConstant = false;
      const bool ok = CheckOperatorExpression(text, allConstant);
      // Constants need no prefix; this refusal comes before the operator
      // check's own answer is looked at.
      if (allConstant && fit) {
        if (m_strError.IsEmpty()) m_strError = kqs::kMsgAllConstantWithPrefix;
        return false;
      }
      if (context != ContextFormalParam || allConstant || fit) return ok;
      if (m_strError.IsEmpty()) m_strError = kqs::kMsgFormalExprMissingPrefix;
      return false;
    }
  }
}

bool CEleExpressionCheck::Check(CString text, CString* /*message*/) {
  // An expression element is a call of a system function or a condition
  // group; its own "?" and ";" are tolerated, since the text handed on no
  // longer carries them.
  int32_t affixes = 0;
  const int32_t form = m_pChecker->ClassifyStatement(text, affixes);
  if (form != FormCall && form != FormGroup) return false;
  return m_pChecker->CheckExpression(text, ContextPlain);
}
