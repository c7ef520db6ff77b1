// Statement classification and the expression check: the outer syntax of a
// statement (prefix "?", body, suffix ";") and the check of a text in the
// place where it stands.
#include <string_view>

#include "checker/CheckCore.h"
#include "checker/Messages.h"
#include "checker/Recognizer.h"
#include "checker/SyntaxChecker.h"
#include "checker/TextScan.h"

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

namespace {

TextView StripGroupBracesView(TextView text) {
  text = textscan::Trimmed(text);
  if (text.size() >= 3 && textscan::BeginsWith(text, u'#', u'{') && text.back() == u'}')
    text = textscan::Trimmed(text.substr(2, text.size() - 3));
  return text;
}

// text as a part of whole: the same characters, a copy only when it is a
// shorter part.
CString PartOf(const CString& whole, TextView text) {
  if (text.size() == static_cast<size_t>(whole.GetLength())) return whole;
  return CString(text);
}

}  // namespace

namespace rules {

// Drops the first block comment together with everything before it. Only
// the "*/" that closes the outermost comment cuts; after a cut the walk goes
// on at the next index of the shortened text (so a comment that follows
// directly may stay). The shortened text is held as an offset into the
// original, so that many comments in a row cost one walk.
TextView StripComment(TextView text, bool* noOpening) {
  const TextView v = textscan::Trimmed(text);
  // Only a "*/" inside an open comment cuts: without any "/*" nothing is cut.
  size_t opening = 0;
  if (v.size() >= 2) {
    for (;; ++opening) {
      opening = textscan::FindFirstOf<u'/'>(v, opening, v.size() - 1);
      if (opening + 1 >= v.size() || v[opening + 1] == u'*') break;
    }
  }
  if (noOpening) *noOpening = opening + 1 >= v.size();
  if (opening + 1 >= v.size()) return v;
  const int length = static_cast<int>(v.size());
  int start = 0;  // the current text is v[start..]
  int open = 0;
  // Before the first "/*" nothing counts.
  for (int i = static_cast<int>(opening); i < length - start; ++i) {
    const int at = start + i;
    if (at + 1 < length && v[at] == u'/' && v[at + 1] == u'*') ++open;
    if (at + 1 < length && v[at] == u'*' && v[at + 1] == u'/' && (i == 0 || v[at - 1] != u'/')) {
      if (open == 1) start = at + 2;
      if (open != 0) --open;
    }
  }
  return v.substr(static_cast<size_t>(start));
}

}  // namespace rules

void StripBlockComment(CString& text) {
  text.Trim();
  text = PartOf(text, rules::StripComment(text.View()));
}

bool IsWholeCall(CString text) { return rules::WholeCall(text.View()); }

int32_t CCheckCore::Classify(CSyntaxChecker& checker, TextView& text, int32_t& affixes, const FunctionDef** called,
                             CCallArguments* arguments) {
  text = textscan::Trimmed(text);
  affixes = 0;
  if (!text.empty() && text.front() == u'?') {
    affixes |= AffixPrefix;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.back() == u';') {
    affixes |= AffixSuffix;
    text.remove_suffix(1);
  }
  if (affixes != 0) text = textscan::Trimmed(text);

  if (text.size() > 2) {
    if (textscan::BeginsWith(text, u'-', u'>')) return FormBranch;
    if (textscan::BeginsWith(text, u'#', u'{')) {
      // A group holds nothing outside its braces that the operator marking
      // would change; #{...}+1 and #{...}+#{...} are expressions.
      const CKnownMarking& known = Scratch(checker).branchBody;
      if (!(known.Answers(text) ? known.changes : rules::MarkingChanges(text))) return FormGroup;
      if (text.back() != u'}') return FormExpression;
      const TextView inside = StripGroupBracesView(text);
      if (textscan::BeginsWith(inside, u'-', u'>')) return FormExpression;
    }
  }

  // A call: the name before the first "(", exactly as it stands, is a system
  // function, and the call spans the whole body.
  const size_t paren = textscan::FindFirstOf<u'('>(text, 0, text.size());
  if (paren == text.size() || paren == 0) return FormExpression;
  const FunctionDef* def = FindFunction(checker, text.substr(0, paren));
  if (!def || !(arguments ? rules::WholeCall(text, *arguments) : rules::WholeCall(text))) return FormExpression;
  if (called) *called = def;
  return FormCall;
}

int32_t CSyntaxChecker::ClassifyStatement(CString& text, int32_t& affixes) {
  TextView body = text.View();
  const int32_t form = CCheckCore::Classify(*this, body, affixes);
  text = PartOf(text, body);
  return form;
}

bool CCheckCore::Expression(CSyntaxChecker& checker, TextView text, ExprContext context) {
  if (text.empty()) {
    checker.m_strError = kqs::kMsgEmptyExpression;
    return false;
  }
  // The texts checked inside this one are parts of it: once it is known to
  // hold no "/*", neither do they, and their strip is a trim.
  CCommentFreeText& commentFree = Scratch(checker).commentFree;
  const CRestoreOnExit<CCommentFreeText> restore(commentFree);
  // The classification trims what it is handed.
  if (!commentFree.Holds(text)) {
    bool noOpening = false;
    text = rules::StripComment(text, &noOpening);
    if (noOpening) commentFree.Set(text);
  }
  int32_t affixes = 0;
  const FunctionDef* called = nullptr;
  CCallArguments arguments;
  const int32_t form = Classify(checker, text, affixes, &called, &arguments);
  const bool fit = CheckAffixes(form, context, affixes);
  CString& error = checker.m_strError;

  switch (form) {
    case FormBranch:
      return true;

    case FormCall: {
      if (fit) return FunctionCall(checker, text, called, &arguments);
      const TextView name = text.substr(0, text.find(u'('));
      if (affixes & AffixSuffix)
        error.Format(kqs::kMsgCallSuffix, name);
      else if (affixes & AffixPrefix)
        error.Format(kqs::kMsgCallPrefix, name);
      // A bare call in a formal-parameter place is refused without a message
      // of its own: the function call check writes one.
      if (context == ContextExprParam) error.Format(kqs::kMsgCallExprParamMissingPrefix, name);
      return false;
    }

    case FormGroup:
      if (fit) return ConditionGroup(checker, text);
      if (context == ContextFormalParam)
        error = kqs::kMsgGroupFormalMissingPrefix;
      else
        error = kqs::kMsgGroupAffixes;
      return false;

    default: {
      bool allConstant = false;
      const bool ok = OperatorExpression(checker, text, allConstant);
      // Constants need no prefix; this refusal comes before the operator
      // check's own answer is looked at.
      if (allConstant && fit) {
        if (error.IsEmpty()) error = kqs::kMsgAllConstantWithPrefix;
        return false;
      }
      if (context != ContextFormalParam || allConstant || fit) return ok;
      if (error.IsEmpty()) error = kqs::kMsgFormalExprMissingPrefix;
      return false;
    }
  }
}

bool CSyntaxChecker::CheckExpression(CString text, ExprContext context) {
  if (m_bFastPath && m_nNestingDepth == 0 && recognizer::Accepts(*this, text.View(), context)) return true;
  return CCheckCore::Expression(*this, text.View(), context);
}

bool CCheckCore::ExpressionElement(CSyntaxChecker& checker, TextView text) {
  // An expression element is a call of a system function or a condition
  // group; its own "?" and ";" are tolerated, since the text handed on no
  // longer carries them.
  int32_t affixes = 0;
  const int32_t form = Classify(checker, text, affixes);
  if (form != FormCall && form != FormGroup) return false;
  return Expression(checker, text, ContextPlain);
}

bool CEleExpressionCheck::Check(CString text, CString* /*message*/) {
  return CCheckCore::ExpressionElement(*m_pChecker, text.View());
}
