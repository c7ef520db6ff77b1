#include "script/FileScanner.h"

#include <algorithm>

#include "common/TextScan.h"

namespace kqscli {

namespace {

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

namespace {

// The columns that the UTF-16 unit c counts in unit: in UTF-8 a character
// beyond the BMP is four bytes, two for each of its units.
inline uint32_t ColumnWidth(ColumnUnit unit, char16_t c) {
  switch (unit) {
    case ColumnUnit::kChar:
      return textscan::IsLowSurrogate(c) ? 0 : 1;
    case ColumnUnit::kByte:
      return c < 0x80 ? 1 : c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
    case ColumnUnit::kUtf16:
      break;
  }
  return 1;
}

}  // namespace

void TextPosition(std::u16string_view text, size_t offset, ColumnUnit unit, uint32_t* line, uint32_t* column) {
  uint32_t l = 1, c = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) {
      ++l, c = 1;
    } else {
      c += ColumnWidth(unit, text[i]);
    }
  }
  *line = l;
  *column = c;
}

void CFileScanner::Scan(char16_t* text, size_t length, ScannedFile& file, IStatementSink& sink,
                        const ScanSettings& settings) {
  m_file = &file;
  m_sink = &sink;
  file.unit = settings.unit;
  file.lineStarts.clear();
  file.lineMarks.clear();
  file.blankedShifts.clear();
  file.suppressions.clear();
  file.fileSuppressions.clear();
  m_findSuppressions = settings.findSuppressions;
  file.structural.clear();
  file.faultTexts.clear();
  file.faultsLeftOut = 0;
  m_faultBudget = std::min(length * sizeof(char16_t) + kFaultSlack, settings.maxFaultMemory);
  file.statements = 0;
  file.functions.clear();
  file.comments.clear();
  m_names.clear();
  m_function.Empty();
  m_batch.clear();
  m_batchFirst = 0;
  m_batchUnits = 0;
  m_inStatement = false;
  MendText(text, length);
  BlankComments(text, length);
  m_code = std::u16string_view(text, length);
  ScanFile();
  FlushBatch();
  m_function.Empty();
  m_names.clear();
  m_code = {};
  m_file = nullptr;
  m_sink = nullptr;
}

// Makes a carriage return that no line feed follows a line feed: a file
// with the old Mac line ends has lines too. A NUL is reported where it
// stands and made a blank, which the checker reads as any other.
void CFileScanner::MendText(char16_t* s, size_t n) {
  m_nulRuns.clear();
  for (size_t i = textscan::FindEitherUnit(s, 0, n, u'\r', u'\0'); i < n;
       i = textscan::FindEitherUnit(s, i, n, u'\r', u'\0')) {
    if (s[i] == u'\r') {
      if (i + 1 == n || s[i + 1] != u'\n') s[i] = u'\n';
      ++i;
      continue;
    }
    // A run of NULs is told once, at its first.
    Report(i, kMsgNulChar);
    m_nulRuns.push_back(static_cast<uint32_t>(i));
    for (; i < n && s[i] == u'\0'; ++i) s[i] = u' ';
  }
}

// Replaces every block comment by blanks, keeping line breaks, so that all
// later steps see code only and positions stay those of the file. Comments
// nest, as the checker counts them. A string constant runs from a double
// quote to the next one on the same line; comment marks inside it are text.
// What the blanked characters counted in columns beyond one blank each is
// kept for each stretch of a comment on one line.
void CFileScanner::BlankComments(char16_t* s, size_t n) {
  const ColumnUnit unit = m_file->unit;
  m_line = 1;
  m_lineStart = 0;
  auto newLine = [&](size_t at) {
    if (m_line % ScannedFile::kLinesPerMark == 0) m_file->lineMarks.push_back(static_cast<uint32_t>(at + 1));
    ++m_line;
    m_lineStart = at + 1;
    if (m_file->outline && m_file->indexLines) m_file->lineStarts.push_back(static_cast<uint32_t>(at + 1));
  };
  if (m_file->outline && m_file->indexLines) m_file->lineStarts.push_back(0);
  int depth = 0;
  size_t commentStart = 0;
  bool inString = false;
  int32_t shift = 0;  // of the comment's stretch on this line so far
  auto endStretch = [&](size_t end) {
    if (shift != 0) m_file->blankedShifts.push_back({static_cast<uint32_t>(end), shift});
    shift = 0;
  };
  size_t nextNul = 0;  // in m_nulRuns
  size_t i = 0;
  while (i < n) {
    if (depth == 0) {
      // In code only a line break, a quote or a slash changes anything; in a
      // string constant only a line break or a quote.
      i = inString ? textscan::FindFirstOf<u'"', u'\n'>(s, i, n) : textscan::FindFirstOf<u'\n', u'"', u'/'>(s, i, n);
      if (i == n) break;
      const char16_t c = s[i];
      if (c == u'\n') {
        newLine(i);
        inString = false;
      } else if (c == u'"') {
        inString = !inString;
      } else if (i + 1 < n && s[i + 1] == u'*') {
        if (m_findSuppressions) NoteSuppression(s, i, n);
        depth = 1;
        commentStart = i;
        s[i] = s[i + 1] = u' ';
        ++i;
      }
      ++i;
      continue;
    }
    const char16_t c = s[i];
    while (nextNul < m_nulRuns.size() && m_nulRuns[nextNul] < i) ++nextNul;
    if (nextNul < m_nulRuns.size() && m_nulRuns[nextNul] == i) endStretch(i);
    if (c == u'\n') {
      endStretch(i);
      newLine(i);
    } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
      ++depth;
      s[i] = s[i + 1] = u' ';
      ++i;
    } else if (c == u'*' && i + 1 < n && s[i + 1] == u'/') {
      --depth;
      s[i] = s[i + 1] = u' ';
      ++i;
      if (depth == 0) {
        endStretch(i + 1);
        if (m_file->outline && m_file->comments.size() < m_file->maxOutline) {
          m_file->comments.emplace_back(static_cast<uint32_t>(commentStart), static_cast<uint32_t>(i + 1));
        }
      }
    } else {
      shift += static_cast<int32_t>(ColumnWidth(unit, c)) - 1;
      s[i] = u' ';
    }
    ++i;
  }
  if (depth > 0) {
    endStretch(n);
    Report(commentStart, kMsgUnclosedComment);
    if (m_file->outline && m_file->comments.size() < m_file->maxOutline) {
      m_file->comments.emplace_back(static_cast<uint32_t>(commentStart), static_cast<uint32_t>(n));
    }
  }
}

// A suppression comment at s[at] counts when only blanks follow it on its
// line: it silences its own line when code stands before it there, else the
// next line. At most one comment of a line is followed by blanks alone, so
// each line is looked back over once.
void CFileScanner::NoteSuppression(const char16_t* s, size_t at, size_t n) {
  SuppressionComment read = ReadSuppressionComment(s, at, n);
  if (read.kind == SuppressionComment::kNone) return;
  if (read.kind == SuppressionComment::kFile) {
    m_file->fileSuppressions.push_back(read.suppression);
    return;
  }
  if (read.kind == SuppressionComment::kMistyped || !OnlyCommentsAfter(s, read.end, n)) {
    // Not at its line's end, or mistyped: it silences nothing, and says so.
    if (!read.badId.empty()) {
      Report(at, kMsgUnknownIgnoreRule, read.badId);
    } else {
      Report(at, kMsgMistypedIgnore);
    }
    return;
  }
  size_t k = m_lineStart;
  while (k < at && textscan::IsSpace(s[k])) ++k;
  read.suppression.line = static_cast<uint32_t>(m_line - (k < at ? 1 : 0));
  m_file->suppressions.push_back(read.suppression);
}

size_t CFileScanner::SkipSpace(size_t i) const {
  while (i < m_code.size() && textscan::IsSpace(m_code[i])) ++i;
  return i;
}

// "BEGIN:" or, mistyped, "BEGIN：" with a full-width colon.
bool CFileScanner::IsBeginAt(size_t i) const {
  if (i + 6 > m_code.size() || m_code[i] != u'B' || m_code.compare(i + 1, 4, u"EGIN") != 0) return false;
  return m_code[i + 5] == u':' || m_code[i + 5] == u'：';
}

bool CFileScanner::LineStartsWithBegin(size_t lineStart, size_t* at) const {
  size_t i = lineStart;
  while (i < m_code.size() && m_code[i] != u'\n' && textscan::IsSpace(m_code[i])) ++i;
  *at = i;
  return IsBeginAt(i);
}

// The "BEGIN:" of the next line that starts with one, or the end of the file.
size_t CFileScanner::NextBeginLine(size_t i) const {
  for (size_t lf = m_code.find(u'\n', i); lf != textscan::kNotFound; lf = m_code.find(u'\n', lf + 1)) {
    size_t at;
    if (LineStartsWithBegin(lf + 1, &at)) return at;
  }
  return m_code.size();
}

void CFileScanner::ScanFile() {
  const size_t n = m_code.size();
  bool sawFunction = false, sawStray = false;
  size_t i = 0;
  while ((i = SkipSpace(i)) < n) {
    if (IsBeginAt(i)) {
      sawFunction = true;
      const size_t function = m_file->functions.size();
      i = ParseFunction(i);
      if (function < m_file->functions.size()) m_file->functions[function].close = static_cast<uint32_t>(i);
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
size_t CFileScanner::ParseFunction(size_t begin) {
  const size_t n = m_code.size();
  const std::u16string_view code = m_code;
  size_t p = begin + 5;
  if (code[p] == u'：') Report(p, kMsgIllegalChineseInName, code.substr(p, 1));
  ++p;
  // The name runs to the body opener or the end of the line.
  size_t q = p;
  while (q < n && code[q] != u'\n' && code[q] != u'{' && !(code[q] == u'$' && q + 1 < n && code[q + 1] == u'{')) ++q;
  const std::u16string_view name = textscan::Trimmed(code.substr(p, q - p));
  const size_t nameStart = static_cast<size_t>(name.data() - code.data());
  const size_t nameEnd = nameStart + name.size();
  ScannedFunction* outline = nullptr;
  if (m_file->outline && m_file->functions.size() < m_file->maxOutline) {
    ScannedFunction& f = m_file->functions.emplace_back();
    f.begin = static_cast<uint32_t>(begin);
    f.nameStart = static_cast<uint32_t>(nameStart);
    f.nameEnd = static_cast<uint32_t>(nameEnd);
    outline = &f;
  }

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
  m_function = CString(name);

  // The body opener: "${" on the header line or the first thing after it.
  size_t open = q;
  if (q < n && code[q] == u'{') {
    Report(q, kMsgBodyNotOpened);
    if (outline) outline->open = static_cast<uint32_t>(q);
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
      if (outline) outline->open = static_cast<uint32_t>(open);
      return ParseBody(open, open + 1);
    }
    if (!(code[open] == u'$' && open + 1 < n && code[open + 1] == u'{')) {
      // Something else stands first; a "${" before the next function still
      // opens the body, else the function has none.
      const size_t next = NextBeginLine(open);
      const size_t found = code.substr(0, next).find(u"${", open);
      if (found == textscan::kNotFound) {
        Report(begin, kMsgNoBody);
        return next;
      }
      Report(open, kMsgBodyNotOpened);
      open = found;
    }
  }
  if (outline) outline->open = static_cast<uint32_t>(open);
  return ParseBody(open, open + 2);
}

// Divides a body into statements, from i just after its opener at open, and
// returns where scanning goes on after the body.
size_t CFileScanner::ParseBody(size_t open, size_t i) {
  const size_t n = m_code.size();
  const char16_t* s = m_code.data();
  m_inStatement = false;
  bool inString = false;
  size_t stringStart = 0;
  // The characters that matter inside a statement: all others are text or
  // blanks, which the division passes over alike. In a string constant only
  // its closing quote and a line break matter. Started anew at each
  // statement's first character.
  using StatementStops = textscan::MarkScan<u'\n', u'"', u'(', u')', u'{', u'}', u';'>;
  StatementStops stops(s, n, n);
  for (; i < n; ++i) {
    // Runs that change nothing are passed over at once.
    if (m_inStatement) {
      do {
        i = stops.Next();
      } while (inString && i < n && s[i] != u'"' && s[i] != u'\n');
      if (i == n) break;
    }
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
      if (m_inStatement && m_openBraces.Empty()) EndStatement(i);
      size_t at;
      if (LineStartsWithBegin(i + 1, &at)) {
        // The next function begins before this body closed.
        if (m_inStatement) EndStatement(i);
        Report(open, kMsgBodyUnclosed);
        return at;
      }
      // Between statements the line's leading blanks are passed at once.
      if (!m_inStatement) i = at - 1;
      continue;
    }
    if (textscan::IsSpace(c)) continue;
    if (!m_inStatement) {
      if (c == u'}') return i + 1;
      m_inStatement = true;
      stops = StatementStops(s, i + 1, n);
      m_statementFaulty = m_stringFault = false;
      m_statementStart = i;
      m_openParens = OpenBrackets();
      m_openBraces = OpenBrackets();
    }
    switch (c) {
      case u'"':
        inString = true;
        stringStart = i;
        break;
      case u'(':
        m_openParens.Open(i);
        break;
      case u')':
        if (!m_openParens.Close()) {
          Report(i, kMsgExcessClose, u')');
          m_statementFaulty = true;
        }
        break;
      case u'{':
        m_openBraces.Open(i);
        break;
      case u'}':
        if (!m_openBraces.Close()) {  // the body's own closing brace
          EndStatement(i);
          return i + 1;
        }
        break;
      case u';':
        if (m_openParens.Empty() && m_openBraces.Empty()) EndStatement(i + 1);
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

void CFileScanner::EndStatement(size_t end) {
  m_inStatement = false;
  bool faulty = m_statementFaulty;
  // An unclosed string took the brackets after its quote with it: the quote
  // is the one fault to tell.
  if (m_stringFault) {
    m_openBraces = OpenBrackets();
    m_openParens = OpenBrackets();
  }
  if (!m_openBraces.Empty()) {
    Report(m_openBraces.outermost, kMsgUnclosedBrace);
    faulty = true;
  }
  if (!m_openParens.Empty()) {
    Report(m_openParens.outermost, kMsgUnclosedParen);
    faulty = true;
  }
  if (!faulty) HandStatement(m_statementStart, end);
}

void CFileScanner::HandStatement(size_t start, size_t end) {
  while (end > start && textscan::IsSpace(m_code[end - 1])) --end;
  ScannedStatement statement;
  statement.start = static_cast<uint32_t>(start);
  statement.end = static_cast<uint32_t>(end);
  if (m_batchFunction != m_function) m_batchFunction = CString(m_function.View());
  statement.function = m_batchFunction;
  m_batch.push_back(std::move(statement));
  ++m_file->statements;
  m_batchUnits += end - start + 1;
  if (m_batchUnits >= kBatchUnits) FlushBatch();
}

void CFileScanner::FlushBatch() {
  if (m_batch.empty()) return;
  const size_t count = m_batch.size();
  m_sink->Statements(m_batch, m_batchFirst);
  m_batch.clear();
  m_batchFunction.Empty();
  m_batchFirst += count;
  m_batchUnits = 0;
}

// The lines are those of the text itself: every line break of the file
// stands in it as a line feed, blanked comments and mended ends included.
void MoveCursor(const ScannedFile& file, std::u16string_view code, size_t offset, TextCursor& cursor) {
  if (offset < cursor.offset) cursor = TextCursor();
  const size_t to = std::min(offset, code.size());
  size_t from = std::min(cursor.offset, to);
  uint32_t column = cursor.column;
  const std::vector<uint32_t>& marks = file.lineMarks;
  for (size_t k = cursor.line / ScannedFile::kLinesPerMark; k < marks.size() && marks[k] <= to; ++k) {
    cursor.line = (k + 1) * ScannedFile::kLinesPerMark;
    cursor.lineStart = marks[k];
    from = marks[k];
    column = 1;
  }
  // The line reached starts after the last line feed passed, found from
  // the end: the columns are counted from there on.
  const size_t last = textscan::FindLastUnit(code.data(), from, to, u'\n');
  if (last < to) {
    const size_t start = last + 1;
    cursor.line += textscan::CountUnit(code.data(), from, start, u'\n');
    cursor.lineStart = start;
    from = start;
    column = 1;
  }
  switch (file.unit) {
    case ColumnUnit::kChar:
      for (size_t k = from; k < to; ++k) column += textscan::IsLowSurrogate(code[k]) ? 0 : 1;
      break;
    case ColumnUnit::kByte:
      for (size_t k = from; k < to; ++k) column += ColumnWidth(ColumnUnit::kByte, code[k]);
      break;
    case ColumnUnit::kUtf16:
      column += static_cast<uint32_t>(to > from ? to - from : 0);
      break;
  }
  // The comments' stretches passed, which counted otherwise than their
  // blanks. No offset placed stands inside one.
  const std::vector<ColumnShift>& shifts = file.blankedShifts;
  if (to > from && !shifts.empty()) {
    auto k = std::upper_bound(shifts.begin(), shifts.end(), from,
                              [](size_t value, const ColumnShift& s) { return value < s.end; });
    for (; k != shifts.end() && k->end <= to; ++k) column = static_cast<uint32_t>(column + k->shift);
  }
  cursor.offset = offset;
  cursor.column = column;
}

// Sorts the file's diagnostics by position and gives each its line and
// column, in one forward sweep over the text.
void PlaceDiagnostics(const ScannedFile& file, std::u16string_view code, std::vector<SequencedDiagnostic>& all) {
  std::stable_sort(all.begin(), all.end(), [](const SequencedDiagnostic& a, const SequencedDiagnostic& b) {
    return a.diagnostic.offset != b.diagnostic.offset ? a.diagnostic.offset < b.diagnostic.offset
                                                      : a.sequence < b.sequence;
  });
  TextCursor cursor;
  for (SequencedDiagnostic& entry : all) {
    MoveCursor(file, code, entry.diagnostic.offset, cursor);
    entry.diagnostic.line = static_cast<uint32_t>(cursor.line + 1);
    entry.diagnostic.column = cursor.column;
  }
}

void PlaceFaults(ScannedFile& file, std::u16string_view code) {
  std::deque<StructuralFault>& all = file.structural;
  auto before = [](const StructuralFault& a, const StructuralFault& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.sequence < b.sequence;
  };
  // The faults reported in order stay where they are (moved together); those
  // reported after a fault that stands behind them (an unclosed body,
  // reported at its opener once the body is scanned) are taken out, sorted,
  // and merged back from the end. A late fault never ties with an earlier
  // one that stays, so the order of equal positions is kept.
  std::vector<StructuralFault> late;
  size_t kept = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (kept > 0 && before(all[i], all[kept - 1])) {
      late.push_back(all[i]);
    } else {
      all[kept++] = all[i];
    }
  }
  if (!late.empty()) {
    std::stable_sort(late.begin(), late.end(), before);
    size_t to = all.size(), from = kept, next = late.size();
    while (next > 0) {
      if (from > 0 && before(late[next - 1], all[from - 1])) {
        all[--to] = all[--from];
      } else {
        all[--to] = late[--next];
      }
    }
  }
  TextCursor cursor;
  for (StructuralFault& fault : all) {
    MoveCursor(file, code, fault.offset, cursor);
    fault.line = static_cast<uint32_t>(cursor.line + 1);
    fault.column = cursor.column;
  }
}

void CFileScanner::Argument(StructuralFault& fault, char16_t character) {
  fault.character = character;
  fault.args |= StructuralFault::kHasCharacter;
}

void CFileScanner::Argument(StructuralFault& fault, std::u16string_view text) {
  std::u16string& texts = m_file->faultTexts;
  fault.textStart = static_cast<uint32_t>(texts.size());
  texts.push_back(static_cast<char16_t>(text.size() >> 16));
  texts.push_back(static_cast<char16_t>(text.size() & 0xFFFF));
  texts.append(text);
  fault.args |= StructuralFault::kHasText;
}

Diagnostic FaultDiagnostic(const ScannedFile& file, const StructuralFault& fault) {
  const Message& message = kAllMessages[static_cast<size_t>(fault.message)];
  std::u16string_view text;
  if (fault.args & StructuralFault::kHasText) {
    const std::u16string_view texts = file.faultTexts;
    const size_t length = size_t{texts[fault.textStart]} << 16 | texts[fault.textStart + 1];
    text = texts.substr(fault.textStart + 2, length);
  }
  Diagnostic d;
  d.offset = fault.offset;
  d.line = fault.line;
  d.column = fault.column;
  d.rule = message.rule;
  switch (fault.args) {
    case StructuralFault::kHasText:
      d.message.Format(message.text, text);
      break;
    case StructuralFault::kHasCharacter:
      d.message.Format(message.text, fault.character);
      break;
    case StructuralFault::kHasText | StructuralFault::kHasCharacter:
      d.message.Format(message.text, text, fault.character);
      break;
    default:
      d.message.Format(message.text);
      break;
  }
  return d;
}

}  // namespace kqscli
