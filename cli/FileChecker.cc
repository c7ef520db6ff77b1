#include "cli/FileChecker.h"

#include <algorithm>

namespace kqscli {

namespace {

const size_t kNone = std::u16string_view::npos;

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// White space, with ASCII decided inline: the scanners ask for every
// character.
inline bool IsBlank(char16_t c) {
  if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
  return CString::IsSpace(c);
}

// Full-width and CJK punctuation: in a function name these are as a rule
// mistyped ASCII syntax characters (a full-width colon, bracket or dollar).
bool IsFullWidthPunctuation(char16_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
         (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) || (c >= 0x2018 && c <= 0x201F) || c == 0x2026 ||
         c == 0xFFE5;
}

// Characters that would make the function impossible to call.
bool IsCallBreakingChar(char16_t c) { return c == u'(' || c == u')' || c == u',' || c == u';' || c == u'"'; }

}  // namespace

void TextPosition(std::u16string_view text, size_t offset, uint32_t* line, uint32_t* column) {
  uint32_t l = 1, c = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == u'\n') {
      ++l, c = 1;
    } else if (!IsLowSurrogate(text[i])) {
      ++c;
    }
  }
  *line = l;
  *column = c;
}

void CFileChecker::Check(std::u16string_view text, std::vector<Diagnostic>& out) {
  m_text = text;
  m_out = &out;
  const size_t first = out.size();
  m_names.clear();
  m_inStatement = false;
  BlankComments();
  ScanFile();
  ResolvePositions(first);
  m_checker.m_strCurFunction.Empty();
  m_checker.m_strError.Empty();
  m_checker.m_strStringArgs.Empty();
  m_out = nullptr;
}

// Replaces every block comment by blanks, keeping line breaks, so that all
// later steps see code only and positions stay those of the file. Comments
// nest, as the checker counts them. A string constant runs from a double
// quote to the next one on the same line; comment marks inside it are text.
void CFileChecker::BlankComments() {
  m_code.assign(m_text.data(), m_text.size());
  m_lineStarts.clear();
  m_lineStarts.push_back(0);
  const size_t n = m_code.size();
  char16_t* s = m_code.data();
  int depth = 0;
  size_t commentStart = 0;
  bool inString = false;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (c == u'\n') {
      m_lineStarts.push_back(i + 1);
      inString = false;
      continue;
    }
    if (depth > 0) {
      if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        ++depth;
        s[i] = s[i + 1] = u' ';
        ++i;
      } else if (c == u'*' && i + 1 < n && s[i + 1] == u'/') {
        --depth;
        s[i] = s[i + 1] = u' ';
        ++i;
      } else {
        s[i] = u' ';
      }
      continue;
    }
    if (inString) {
      if (c == u'"') inString = false;
    } else if (c == u'"') {
      inString = true;
    } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
      depth = 1;
      commentStart = i;
      s[i] = s[i + 1] = u' ';
      ++i;
    }
  }
  if (depth > 0) Report(commentStart, kMsgUnclosedComment);
}

size_t CFileChecker::SkipSpace(size_t i) const {
  while (i < m_code.size() && IsBlank(m_code[i])) ++i;
  return i;
}

// "BEGIN:" or, mistyped, "BEGIN：" with a full-width colon.
bool CFileChecker::IsBeginAt(size_t i) const {
  if (i + 6 > m_code.size() || m_code.compare(i, 5, u"BEGIN") != 0) return false;
  return m_code[i + 5] == u':' || m_code[i + 5] == u'：';
}

bool CFileChecker::LineStartsWithBegin(size_t lineStart, size_t* at) const {
  size_t i = lineStart;
  while (i < m_code.size() && m_code[i] != u'\n' && IsBlank(m_code[i])) ++i;
  if (!IsBeginAt(i)) return false;
  *at = i;
  return true;
}

// The "BEGIN:" of the next line that starts with one, or the end of the file.
size_t CFileChecker::NextBeginLine(size_t i) const {
  for (size_t lf = m_code.find(u'\n', i); lf != kNone; lf = m_code.find(u'\n', lf + 1)) {
    size_t at;
    if (LineStartsWithBegin(lf + 1, &at)) return at;
  }
  return m_code.size();
}

void CFileChecker::ScanFile() {
  const size_t n = m_code.size();
  bool sawFunction = false, sawStray = false;
  size_t i = 0;
  while ((i = SkipSpace(i)) < n) {
    if (IsBeginAt(i)) {
      sawFunction = true;
      i = ParseFunction(i);
    } else if (m_code[i] == u'}') {
      Report(i, kMsgExcessClose, u'}');
      ++i;
    } else {
      // Text outside every function: reported once, up to the next function.
      Report(i, kMsgNoBegin);
      sawStray = true;
      i = NextBeginLine(i);
    }
  }
  if (!sawFunction && !sawStray) Report(0, kMsgNoBegin);
}

// From "BEGIN:" at begin: the name, the body opener and the body. Returns
// where scanning goes on.
size_t CFileChecker::ParseFunction(size_t begin) {
  const size_t n = m_code.size();
  const std::u16string_view code(m_code);
  size_t p = begin + 5;
  if (code[p] == u'：') Report(p, kMsgIllegalChineseInName, code.substr(p, 1));
  ++p;
  // The name runs to the body opener or the end of the line.
  size_t q = p;
  while (q < n && code[q] != u'\n' && code[q] != u'{' && !(code[q] == u'$' && q + 1 < n && code[q + 1] == u'{')) ++q;
  size_t nameStart = p, nameEnd = q;
  while (nameStart < nameEnd && IsBlank(code[nameStart])) ++nameStart;
  while (nameEnd > nameStart && IsBlank(code[nameEnd - 1])) --nameEnd;
  const std::u16string_view name = code.substr(nameStart, nameEnd - nameStart);

  if (name.empty()) {
    Report(begin, kMsgEmptyFunctionName);
  } else {
    for (size_t k = 0; k < name.size(); ++k) {
      if (IsFullWidthPunctuation(name[k])) {
        size_t e = k;
        while (e < name.size() && IsFullWidthPunctuation(name[e])) ++e;
        Report(nameStart + k, kMsgIllegalChineseInName, name.substr(k, e - k));
        break;
      }
    }
    for (size_t k = 0; k < name.size(); ++k) {
      if (IsCallBreakingChar(name[k])) {
        Report(nameStart + k, kMsgBadNameChar, name, name[k]);
        break;
      }
    }
    if (!m_names.insert(name).second) Report(begin, kMsgDuplicateFunction);
  }
  m_checker.m_strCurFunction = CString(name);

  // The body opener: "${" on the header line or the first thing after it.
  size_t open = q;
  if (q < n && code[q] == u'{') {
    Report(q, kMsgBodyNotOpened);
    return ParseBody(q, q + 1);
  }
  if (q >= n || code[q] != u'$') {
    open = SkipSpace(q);
    // Past the header line, so a "BEGIN:" here starts its own line.
    if (open >= n || IsBeginAt(open)) {
      Report(begin, kMsgNoBody);
      return open;
    }
    if (code[open] == u'{') {
      Report(open, kMsgBodyNotOpened);
      return ParseBody(open, open + 1);
    }
    if (!(code[open] == u'$' && open + 1 < n && code[open + 1] == u'{')) {
      // Something else stands first; a "${" before the next function still
      // opens the body, else the function has none.
      const size_t next = NextBeginLine(open);
      const size_t found = code.substr(0, next).find(u"${", open);
      if (found == kNone) {
        Report(begin, kMsgNoBody);
        return next;
      }
      Report(open, kMsgBodyNotOpened);
      open = found;
    }
  }
  return ParseBody(open, open + 2);
}

// Divides a body into statements, from i just after its opener at open, and
// returns where scanning goes on after the body.
size_t CFileChecker::ParseBody(size_t open, size_t i) {
  const size_t n = m_code.size();
  const char16_t* s = m_code.data();
  m_inStatement = false;
  bool inString = false;
  size_t stringStart = 0;
  for (; i < n; ++i) {
    const char16_t c = s[i];
    if (inString) {
      if (c == u'"') {
        inString = false;
        continue;
      }
      if (c != u'\n') continue;
      Report(stringStart, kMsgUnclosed, u'"');
      m_statementFaulty = m_stringFault = true;
      inString = false;
    }
    if (c == u'\n') {
      if (m_inStatement && m_openBraces.empty()) EndStatement(i);
      size_t at;
      if (LineStartsWithBegin(i + 1, &at)) {
        // The next function begins before this body closed.
        if (m_inStatement) EndStatement(i);
        Report(open, kMsgBodyUnclosed);
        return at;
      }
      continue;
    }
    if (IsBlank(c)) continue;
    if (!m_inStatement) {
      if (c == u'}') return i + 1;
      m_inStatement = true;
      m_statementFaulty = m_stringFault = false;
      m_statementStart = i;
      m_openParens.clear();
      m_openBraces.clear();
    }
    switch (c) {
      case u'"':
        inString = true;
        stringStart = i;
        break;
      case u'(':
        m_openParens.push_back(i);
        break;
      case u')':
        if (m_openParens.empty()) {
          Report(i, kMsgExcessClose, u')');
          m_statementFaulty = true;
        } else {
          m_openParens.pop_back();
        }
        break;
      case u'{':
        m_openBraces.push_back(i);
        break;
      case u'}':
        if (m_openBraces.empty()) {  // the body's own closing brace
          EndStatement(i);
          return i + 1;
        }
        m_openBraces.pop_back();
        break;
      case u';':
        if (m_openParens.empty() && m_openBraces.empty()) EndStatement(i + 1);
        break;
      default:
        break;
    }
  }
  if (inString) {
    Report(stringStart, kMsgUnclosed, u'"');
    m_statementFaulty = m_stringFault = true;
  }
  if (m_inStatement) EndStatement(n);
  Report(open, kMsgBodyUnclosed);
  return n;
}

void CFileChecker::EndStatement(size_t end) {
  m_inStatement = false;
  bool faulty = m_statementFaulty;
  // An unclosed string took the brackets after its quote with it: the quote
  // is the one fault to tell.
  if (m_stringFault) {
    m_openBraces.clear();
    m_openParens.clear();
  }
  if (!m_openBraces.empty()) {
    Report(m_openBraces.front(), kMsgUnclosedBrace);
    faulty = true;
  }
  if (!m_openParens.empty()) {
    Report(m_openParens.front(), kMsgUnclosedParen);
    faulty = true;
  }
  if (!faulty) HandStatement(m_statementStart, end);
}

void CFileChecker::HandStatement(size_t start, size_t end) {
  while (end > start && IsBlank(m_code[end - 1])) --end;
  if (end - start > static_cast<size_t>(kMaxStatementLength)) {
    Report(start, kMsgStatementTooLong, kMaxStatementLength);
    return;
  }
  // A statement that spans lines reaches the checker as one line.
  m_statementBuffer.assign(m_code, start, end - start);
  for (char16_t& c : m_statementBuffer) {
    if (c == u'\n' || c == u'\r') c = u' ';
  }
  const std::u16string_view text(m_statementBuffer);
  // Real comments are gone; comment marks left are inside string constants,
  // where the checker would still take them for a comment and drop the text
  // before it.
  const size_t open = text.find(u"/*");
  if (open != kNone && text.find(u"*/", open + 2) != kNone) {
    Report(start, kMsgCommentInString);
    return;
  }
  // A branch outside any group passes the checker unexamined.
  size_t k = 0;
  if (text[0] == u'?') {
    k = 1;
    while (k < text.size() && IsBlank(text[k])) ++k;
  }
  if (text.compare(k, 2, u"->") == 0) {
    Report(start, kMsgBranchOutsideGroup);
    return;
  }
  m_checker.m_strError.Empty();
  // Refused calls leave their string arguments behind; the list is not ours
  // to read, and left to grow it would make each check slower.
  m_checker.m_strStringArgs.Empty();
  if (m_checker.CheckExpression(CString(text), ContextPlain)) return;
  if (!m_checker.m_strError.IsEmpty()) {
    ReportText(start, kRuleStatement.rule, m_checker.m_strError);
  } else {
    Report(start, kMsgStatementRefused, ShortText(start, end));
  }
}

void CFileChecker::ReportText(size_t offset, const char* rule, const CString& text) {
  Diagnostic d;
  d.offset = offset;
  d.rule = rule;
  d.message = text;
  m_out->push_back(std::move(d));
}

// A statement for a message: white space runs as one blank, at most 30
// characters.
CString CFileChecker::ShortText(size_t start, size_t end) const {
  const size_t kLimit = 30;
  std::u16string shown;
  bool blank = false;
  for (size_t i = start; i < end; ++i) {
    if (IsBlank(m_code[i])) {
      blank = true;
      continue;
    }
    if (blank && !shown.empty()) shown.push_back(u' ');
    blank = false;
    if (shown.size() >= kLimit && !IsLowSurrogate(m_code[i])) {
      shown.push_back(u'…');
      break;
    }
    shown.push_back(m_code[i]);
  }
  return CString(std::u16string_view(shown));
}

// Sorts the file's diagnostics by position and gives each its line and
// column, in one forward sweep over the text.
void CFileChecker::ResolvePositions(size_t first) {
  std::stable_sort(m_out->begin() + first, m_out->end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.offset < b.offset; });
  size_t line = 0, lastLine = kNone, lastOffset = 0;
  uint32_t lastColumn = 1;
  for (auto d = m_out->begin() + first; d != m_out->end(); ++d) {
    while (line + 1 < m_lineStarts.size() && m_lineStarts[line + 1] <= d->offset) ++line;
    size_t from = m_lineStarts[line];
    uint32_t column = 1;
    if (line == lastLine) from = lastOffset, column = lastColumn;
    for (size_t k = from; k < d->offset && k < m_text.size(); ++k) {
      if (!IsLowSurrogate(m_text[k])) ++column;
    }
    d->line = static_cast<uint32_t>(line + 1);
    d->column = column;
    lastLine = line, lastOffset = d->offset, lastColumn = column;
  }
}

}  // namespace kqscli
