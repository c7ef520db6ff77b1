#include "script/StatementCheck.h"

#include "checker/ElementRules.h"
#include "checker/TableLookup.h"
#include "common/TextScan.h"
#include "script/Notes.h"
#include "script/Rules.h"

namespace kqscli {

namespace {

void Fill(Diagnostic* out, size_t offset, const char* rule, const CString& message) {
  out->offset = offset;
  out->rule = rule;
  out->message = message;
  out->notes.clear();
  out->nameStart = out->nameEnd = 0;
}

// Whether the statement is a branch ("-> a : b", "? -> a : b") outside
// any group.
bool IsBranch(std::u16string_view text) {
  size_t k = 0;
  if (text[0] == u'?') {
    k = 1;
    while (k < text.size() && textscan::IsSpace(text[k])) ++k;
  }
  return k + 1 < text.size() && text[k] == u'-' && text[k + 1] == u'>';
}

}  // namespace

bool CStatementCheck::Check(std::u16string_view code, const StatementShape& statement, Diagnostic* out) {
  const size_t start = statement.start, end = statement.end;
  if (end - start > static_cast<size_t>(kMaxStatementLength)) {
    Fill(out, start, kMsgStatementTooLong.rule, CString::Formatted(kMsgStatementTooLong.text, kMaxStatementLength));
    return true;
  }
  const std::u16string_view text(code.data() + start, end - start);
  // Real comments are gone; comment marks left are inside string constants,
  // where the checker would still take them for a comment and drop the text
  // before it. The scanner tells where the first "/*" stands.
  if (statement.commentMark != StatementShape::kNoCommentMark) {
    const size_t slash = statement.commentMark - 1;
    if (slash + 1 < text.size() && text.find(u"*/", slash + 2) != textscan::kNotFound) {
      Fill(out, start, kMsgCommentInString.rule, kMsgCommentInString.text);
      return true;
    }
  }
  // A branch outside any group passes the checker unexamined.
  if (IsBranch(text)) {
    Fill(out, start, kMsgBranchOutsideGroup.rule, kMsgBranchOutsideGroup.text);
    return true;
  }
  m_checker.m_strError.Empty();
  // Refused calls leave their string arguments behind; the list is not ours
  // to read, and left to grow it would make each check slower.
  m_checker.m_strStringArgs.Empty();
  // The one copy of the statement, into the buffer that served the one
  // before; a statement that spans lines reaches the checker as one line.
  if (statement.multiline) {
    textscan::CopyAsOneLine(m_text.Overwrite(static_cast<int>(text.size())), text.data(), text.size());
  } else {
    m_text.SetText(text);
  }
  if (m_checker.CheckExpression(m_text, ContextPlain)) return false;
  Refused(code, start, end, out);
  return true;
}

// The checker refused the statement [start, end) of code, now in m_text:
// its own message, or one that shows the statement.
void CStatementCheck::Refused(std::u16string_view code, size_t start, size_t end, Diagnostic* out) {
  if (!m_checker.m_strError.IsEmpty()) {
    Fill(out, start, m_rules.RuleOf(m_checker.m_strError.View()), m_checker.m_strError);
  } else {
    Fill(out, start, kMsgStatementRefused.rule,
         CString::Formatted(kMsgStatementRefused.text, ShortText(code, start, end)));
  }
  if (m_notes) m_notes->AddNotes(m_text.View(), out);
}

void CStatementCheck::WarnedCalls(std::u16string_view code, const StatementShape& statement,
                                  std::vector<WarnedCall>* out) {
  // No call without a "(".
  if (!statement.paren) return;
  m_calls.clear();
  FindCalls(code, statement.start, statement.end, &m_calls);
  for (const CallSite& call : m_calls) {
    // A name of the table calls its function, whatever its characters.
    const std::u16string_view name = code.substr(call.start, call.end - call.start);
    if (m_table && FindEntry(m_table->functions, name, m_key)) continue;
    const bool script = !rules::PlainIdentifier(name);
    if (script || m_table) out->push_back(WarnedCall{call.start, call.end, script});
  }
}

void CStatementCheck::CallWarning(std::u16string_view name, bool script, Diagnostic* out) {
  const Message& message = script ? kMsgUndefinedFunction : kMsgUnknownName;
  Fill(out, 0, message.rule, CString::Formatted(message.text, CString(name)));
  if (!script && m_notes) m_notes->AddNearestName(name, out);
}

void CStatementCheck::CheckBatch(std::u16string_view code, const StatementBatch& batch, size_t first,
                                 std::vector<SequencedDiagnostic>& out) {
  SequencedDiagnostic fault;
  size_t run = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    SetFunction(batch.FunctionOf(i, &run));
    if (!Check(code, batch.statements[i], &fault.diagnostic)) continue;
    fault.sequence = StatementSequence(first + i);
    out.push_back(std::move(fault));
    fault = SequencedDiagnostic();
  }
}

void CStatementCheck::Reset() {
  m_checker.m_strCurFunction.Empty();
  m_checker.m_strError.Empty();
  m_checker.m_strStringArgs.Empty();
}

// A statement for a message: white space runs as one blank, at most 30
// characters.
CString CStatementCheck::ShortText(std::u16string_view code, size_t start, size_t end) const {
  const size_t kLimit = 30;
  std::u16string shown;
  bool blank = false;
  for (size_t i = start; i < end; ++i) {
    if (textscan::IsSpace(code[i])) {
      blank = true;
      continue;
    }
    if (blank && !shown.empty()) shown.push_back(u' ');
    blank = false;
    if (shown.size() >= kLimit && !textscan::IsLowSurrogate(code[i])) {
      shown.push_back(u'…');
      break;
    }
    shown.push_back(code[i]);
  }
  return CString(std::u16string_view(shown));
}

}  // namespace kqscli
