// Statement classification and the expression check: the outer syntax of a
// statement (prefix "?", body, suffix ";") and the check of a text in the
// place where it stands.
#include <string_view>

#include "checker/Grammar.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/Recognizer.h"
#include "checker/SharedRules.h"
#include "checker/SyntaxChecker.h"
#include "common/TextScan.h"

bool CheckAffixes(int32_t form, ExprContext context, int32_t affixes) {
  return grammar::AffixesFit(form, context, affixes);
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

// Drops the first block comment together with everything before it. Only
// the "*/" that closes the outermost comment cuts; after a cut the walk goes
// on at the next index of the shortened text (so a comment that follows
// directly may stay). The shortened text is held as an offset into the
// trimmed one, so that many comments in a row cost one walk.
TextView rules::StripComment(TextView text) {
  const TextView v = textscan::Trimmed(text);
  // Before the first "/*" nothing is counted and nothing cuts.
  size_t opening = textscan::FindFirstOf<u'/'>(v, 0, v.size());
  while (opening + 1 < v.size() && v[opening + 1] != u'*')
    opening = textscan::FindFirstOf<u'/'>(v, opening + 1, v.size());
  if (opening + 1 >= v.size()) return v;
  const int length = static_cast<int>(v.size());
  int start = 0;  // the current text is v[start..]
  int open = 0;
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

void StripBlockComment(CString& text) {
  text.Trim();
  text = PartOf(text, rules::StripComment(text.View()));
}

bool IsWholeCall(CString text) { return rules::WholeCall(text.View()); }

CSyntaxChecker::Statement CSyntaxChecker::Classify(TextView text) {
  Statement statement;
  const grammar::Affixed affixed = grammar::StripAffixes(text);
  text = affixed.body;
  statement.affixes = affixed.affixes;
  statement.body = text;

  if (text.size() > 2) {
    if (textscan::BeginsWith(text, u'-', u'>')) {
      statement.form = FormBranch;
      return statement;
    }
    if (textscan::BeginsWith(text, u'#', u'{')) {
      // A group holds nothing outside its braces that the operator marking
      // would change; #{...}+1 and #{...}+#{...} are expressions.
      if (!rules::MarkingChanges(text)) {
        statement.form = FormGroup;
        return statement;
      }
      if (text.back() != u'}') return statement;
      if (textscan::BeginsWith(StripGroupBracesView(text), u'-', u'>')) return statement;
    }
  }

  // A call: the name before the first "(", exactly as it stands, is a system
  // function, and the call spans the whole body.
  const size_t paren = textscan::Find(text, u'(');
  if (paren == textscan::kNotFound || paren == 0) return statement;
  const FunctionDef* def = FindFunction(text.substr(0, paren));
  if (def && rules::WholeCall(text)) {
    statement.form = FormCall;
    statement.function = def;
  }
  return statement;
}

int32_t CSyntaxChecker::ClassifyStatement(CString& text, int32_t& affixes) {
  const Statement statement = Classify(text.View());
  affixes = statement.affixes;
  text = PartOf(text, statement.body);
  return statement.form;
}

bool CSyntaxChecker::Expression(TextView text, ExprContext context) {
  if (text.empty()) {
    WriteError(CErrorWrite::Replace(kqs::kMsgEmptyExpression));
    return false;
  }
  const Statement statement = Classify(rules::StripComment(text));
  const TextView body = statement.body;
  const int32_t affixes = statement.affixes;
  const bool fit = CheckAffixes(statement.form, context, affixes);

  switch (statement.form) {
    case FormBranch:
      return true;

    case FormCall: {
      if (fit) return FunctionCall(body, *statement.function);
      const TextView name = body.substr(0, body.find(u'('));
      if (affixes & AffixSuffix)
        WriteError(CErrorWrite::Replace(CString::Formatted(kqs::kMsgCallSuffix, name)));
      else if (affixes & AffixPrefix)
        WriteError(CErrorWrite::Replace(CString::Formatted(kqs::kMsgCallPrefix, name)));
      // A bare call in a formal-parameter place is refused without a message
      // of its own: the function call check writes one.
      if (context == ContextExprParam)
        WriteError(CErrorWrite::Replace(CString::Formatted(kqs::kMsgCallExprParamMissingPrefix, name)));
      return false;
    }

    case FormGroup:
      if (fit) return ConditionGroup(body);
      WriteError(CErrorWrite::Replace(context == ContextFormalParam ? kqs::kMsgGroupFormalMissingPrefix
                                                                    : kqs::kMsgGroupAffixes));
      return false;

    default: {
      bool allConstant = false;
      const bool ok = OperatorExpression(body, allConstant);
      // Constants need no prefix; this refusal comes before the operator
      // check's own answer is looked at.
      if (allConstant && fit) {
        WriteError(CErrorWrite::IfEmpty(kqs::kMsgAllConstantWithPrefix));
        return false;
      }
      if (context != ContextFormalParam || allConstant || fit) return ok;
      WriteError(CErrorWrite::IfEmpty(kqs::kMsgFormalExprMissingPrefix));
      return false;
    }
  }
}

bool CSyntaxChecker::CheckExpression(CString text, ExprContext context) {
  if (m_bFastPath && m_nNestingDepth == 0 && recognizer::Accepts(*this, text.View(), context)) return true;
  CNestingGuard scope(*this, CNestingGuard::kSameLevel);
  return scope.Finish(Expression(text.View(), context));
}

// An expression element is a call of a system function or a condition
// group; its own "?" and ";" are tolerated, since the text handed on no
// longer carries them.
bool CSyntaxChecker::ExpressionElement(TextView text) {
  const Statement statement = Classify(text);
  if (statement.form != FormCall && statement.form != FormGroup) return false;
  return Expression(statement.body, ContextPlain);
}

bool CEleExpressionCheck::Check(CString text, CString* /*message*/) {
  CNestingGuard scope(*m_pChecker, CNestingGuard::kSameLevel);
  return m_pChecker->ExpressionElement(text.View());
}
