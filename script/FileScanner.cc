#include "script/FileScanner.h"

#include <algorithm>

#include "common/TextHash.h"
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
    if (EndsLine(text.data(), i, text.size())) {
      ++l, c = 1;
    } else {
      c += ColumnWidth(unit, text[i]);
    }
  }
  *line = l;
  *column = c;
}

namespace {

// The marks of the index: every character that the walk over the text
// turns on. Line feeds; quotes; the "/" of comment marks (the "*" beside it
// is read from there); brackets, ";" and the "$" of a body opener.
using StructureMarks = textscan::detail::MarkSet<u'\n', u'"', u'$', u'(', u')', u'/', u';', u'{', u'}'>;
// The characters mended before the text is indexed: a carriage return, a
// NUL.
using MendMarks = textscan::detail::MarkSet<u'\r', u'\0'>;

}  // namespace

void CFileScanner::Scan(char16_t* text, size_t length, ScannedFile& file, IStatementSink& sink,
                        const ScanSettings& settings) {
  m_s = text;
  m_n = length;
  m_file = &file;
  m_sink = &sink;
  m_unit = file.unit = settings.unit;
  m_findSuppressions = settings.findSuppressions;
  file.lineStarts.clear();
  file.lineMarks.clear();
  file.blankedShifts.clear();
  file.suppressions.clear();
  file.fileSuppressions.clear();
  file.structural.clear();
  file.faultTexts.clear();
  file.faultsLeftOut = 0;
  file.statements = 0;
  file.functions.clear();
  file.comments.clear();
  m_faultBudget = std::min(length * sizeof(char16_t) + kFaultSlack, settings.maxFaultMemory);
  m_names.clear();
  m_nameCount = 0;
  m_function = {};
  m_functionInBatch = false;
  m_batch.clear();
  m_batchFirst = 0;
  m_batchUnits = 0;
  IndexText(text, length);
  Walk();
  Finish();
  FlushBatch();
  file.statements = m_batchFirst;
  file.tableMemory = TableMemory();
  // The names go with the file, asked for.
  if (file.keepNames) {
    file.names = std::move(m_names);
    m_names = std::vector<uint64_t>();
  } else {
    file.names.clear();
  }
  m_function = {};
  m_batch.clear();
  // A big file's tables are not kept for the next, small one.
  if (m_index.capacity() > 4096) std::vector<uint64_t>().swap(m_index), std::vector<uint64_t>().swap(m_wide);
  if (m_names.capacity() > 4096) std::vector<uint64_t>().swap(m_names);
  m_s = nullptr;
  m_n = 0;
  m_file = nullptr;
  m_sink = nullptr;
}

// The structural index of the whole text, a block of 64 units at a time,
// with the blocks that hold a unit whose columns in the scan's unit may
// differ from its one unit (beyond U+D7FF for characters, where surrogates
// start; beyond ASCII for UTF-8 bytes). A block holding a carriage return
// or a NUL is mended first: a carriage return that no line feed follows
// becomes a line feed (a file with the old Mac line ends has lines too); a
// NUL is reported where it stands, once for a run, and made a blank, which
// the checker reads as any other.
void CFileScanner::IndexText(char16_t* s, size_t n) {
  m_nulRuns.clear();
  m_index.assign((n + textscan::kIndexBlock - 1) / textscan::kIndexBlock, 0);
  m_wide.assign((m_index.size() + 63) / 64, 0);
  m_anyWide = false;
  const char16_t wideAbove = m_unit == ColumnUnit::kChar   ? u'\xD7FF'
                             : m_unit == ColumnUnit::kByte ? u'\x7F'
                                                           : u'\xFFFF';
  size_t lastNul = SIZE_MAX;
  for (size_t b = 0; b < m_index.size(); ++b) {
    const size_t base = b * textscan::kIndexBlock;
    const size_t count = std::min(textscan::kIndexBlock, n - base);
    const textscan::IndexedBlock block = textscan::IndexBlock<StructureMarks, MendMarks>(s + base, count, wideAbove);
    m_index[b] = block.marks;
    if (block.wide) {
      m_wide[b / 64] |= uint64_t{1} << (b % 64);
      m_anyWide = true;
    }
    if (!block.mend) continue;
    for (uint64_t mend = textscan::MarkBlockPlain<MendMarks>(s + base, count); mend != 0; mend &= mend - 1) {
      const size_t i = base + textscan::LowestBit(mend);
      if (s[i] == u'\r') {
        if (EndsLine(s, i, n)) s[i] = u'\n';
        continue;
      }
      if (lastNul == SIZE_MAX || lastNul + 1 != i) {
        ReportIn(0, i, kMsgNulChar);
        m_nulRuns.push_back(static_cast<uint32_t>(i));
      }
      lastNul = i;
      s[i] = u' ';
    }
    // Marked again as mended.
    m_index[b] = textscan::MarkBlock<StructureMarks>(s + base, count);
  }
}

// Whether a block of [a, b) may hold a unit whose columns differ from its
// one unit: at once when no block of the file does, else by the bits of
// the blocks.
inline bool CFileScanner::MayBeWide(size_t a, size_t b) const {
  if (!m_anyWide || a >= b) return false;
  const size_t first = a / textscan::kIndexBlock, last = (b - 1) / textscan::kIndexBlock;
  for (size_t w = first / 64; w <= last / 64; ++w) {
    uint64_t bits = m_wide[w];
    if (w == first / 64) bits &= ~uint64_t{0} << (first % 64);
    if (w == last / 64) bits &= ~uint64_t{0} >> (63 - last % 64);
    if (bits != 0) return true;
  }
  return false;
}

// What the units of [a, b) count in columns of the scan's unit beyond one
// each: a unit after a high surrogate counts nothing as a character; in
// UTF-8 a unit from U+0080 counts a byte more, from U+0800 two more, but a
// surrogate half of a four-byte character.
int64_t CFileScanner::ExtraColumns(size_t a, size_t b) const {
  if (!MayBeWide(a, b)) return 0;
  switch (m_unit) {
    case ColumnUnit::kChar:
      return -static_cast<int64_t>(textscan::CountUnitsIn(m_s, a, b, 0xDC00, 0xDFFF));
    case ColumnUnit::kByte:
      return static_cast<int64_t>(textscan::CountUnitsIn(m_s, a, b, 0x80, 0xFFFF) +
                                  textscan::CountUnitsIn(m_s, a, b, 0x800, 0xFFFF)) -
             static_cast<int64_t>(textscan::CountUnitsIn(m_s, a, b, 0xD800, 0xDFFF));
    case ColumnUnit::kUtf16:
      break;
  }
  return 0;
}

// --- The steps met at every line, comment or statement, defined before the
// walk that takes them in; the rare ones follow it.

// Every line feed: the line count, with a mark at every kLinesPerMark-th.
inline void CFileScanner::LineEnd(size_t i) {
  if (m_line % ScannedFile::kLinesPerMark == 0) m_file->lineMarks.push_back(static_cast<uint32_t>(i + 1));
  ++m_line;
  m_lineStart = i + 1;
  m_lineShift = 0;
  if (m_keepLineStarts) m_file->lineStarts.push_back(static_cast<uint32_t>(i + 1));
}

// The comment's stretch ends at end: kept when its characters counted
// otherwise than its blanks.
inline void CFileScanner::EndStretch(size_t end) {
  if (m_shift != 0) KeepStretch(end);
}

// Blanks the comment from where it was blanked up to end, no line feed
// among them, and adds what its characters counted in columns beyond one
// blank each to the stretch (a file without a wide unit counts nothing).
inline void CFileScanner::BlankTo(size_t end) {
  const size_t from = m_blankFrom;
  if (from >= end) return;
  if (m_anyWide) CountStretch(from, end);
  textscan::FillUnits(m_s, from, end, u' ');
  m_blankFrom = end;
}

// "BEGIN:" or, mistyped, "BEGIN：" with a full-width colon.
inline bool CFileScanner::IsBeginAt(size_t i) const {
  if (m_s[i] != u'B' || i + 6 > m_n || std::u16string_view(m_s + i + 1, 4) != u"EGIN") return false;
  return m_s[i + 5] == u':' || m_s[i + 5] == u'：';
}

// The division waits for the first text after from that is no blank;
// with lineHead, the first of a line, where "BEGIN:" starts a function.
inline void CFileScanner::Wait(size_t from, bool lineHead) {
  m_waiting = true;
  m_lineHead = lineHead;
  m_waitFrom = from;
}

// The column of i on the line reached, in the original text, with the
// comments' stretches ended before it: in a file of no wide unit, its units
// from the line's start; else counted on from the last statement's start
// on the same line.
inline uint32_t CFileScanner::ColumnAt(size_t i) {
  if (!m_anyWide) return static_cast<uint32_t>(static_cast<int64_t>(i - m_lineStart + 1) + m_lineShift);
  if (m_columnLine != m_line) {
    m_columnLine = m_line;
    m_columnAt = m_lineStart;
    m_column = 1;
  }
  m_column += static_cast<uint32_t>(static_cast<int64_t>(i - m_columnAt) + ExtraColumns(m_columnAt, i));
  m_columnAt = i;
  return static_cast<uint32_t>(static_cast<int64_t>(m_column) + m_lineShift);
}

inline void CFileScanner::StartStatement(size_t i) {
  m_inStatement = true;
  m_statementFaulty = m_stringFault = false;
  m_openParens.depth = m_openBraces.depth = 0;
  m_statement.start = static_cast<uint32_t>(i);
  m_statement.line = static_cast<uint32_t>(m_line - 1);
  m_statement.column = ColumnAt(i);
  m_statement.commentMark = StatementShape::kNoCommentMark;
  m_statement.multiline = false;
  m_statement.paren = false;
}

inline void CFileScanner::HandStatement(size_t start, size_t end) {
  while (end > start && textscan::IsSpace(m_s[end - 1])) --end;
  if (!m_functionInBatch) {
    m_batch.functions.emplace_back(static_cast<uint32_t>(m_batch.size()), CString(m_function));
    m_functionInBatch = true;
  }
  StatementShape& statement = m_batch.statements.emplace_back(m_statement);
  statement.end = static_cast<uint32_t>(end);
  m_batchUnits += end - start + 1;
  if (m_batchUnits >= kBatchUnits) FlushBatch();
}

// The statement ends at end: handed on unless it is faulty, which is
// reported (FaultyEnd).
inline void CFileScanner::EndStatement(size_t end) {
  m_inStatement = false;
  if (m_statementFaulty || !m_openBraces.Empty() || !m_openParens.Empty()) {
    FaultyEnd();
    return;
  }
  HandStatement(m_statement.start, end);
}

// A character of a body that is no line feed: a mark, or the first text
// of a statement.
inline void CFileScanner::BodyChar(size_t i, char16_t c) {
  if (m_inString) {
    if (c == u'"') m_inString = false;
    return;
  }
  if (!m_inStatement) {
    if (c == u'}') {
      CloseFunction(i + 1);
      Wait(i + 1, false);
      return;
    }
    StartStatement(i);
  }
  switch (c) {
    case u'"':
      m_inString = true;
      m_stringStart = i;
      break;
    case u'(':
      m_openParens.Open(i);
      m_statement.paren = true;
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
        CloseFunction(i + 1);
        Wait(i + 1, false);
      }
      break;
    case u';':
      if (m_openParens.Empty() && m_openBraces.Empty()) {
        EndStatement(i + 1);
        Wait(i + 1, false);
      }
      break;
    default:
      break;
  }
}

// The first text that is no blank where the division waited: in a body
// the start of a statement, or of the next function on a line's head.
inline void CFileScanner::Head(size_t p) {
  m_waiting = false;
  if (m_state == State::kBody && !(m_lineHead && IsBeginAt(p))) {
    BodyChar(p, m_s[p]);
    return;
  }
  HeadOutsideBody(p);
}

// Passes the blanks after where the division waits from. Text that is no
// mark is its head at once; a mark, a line feed or a comment is the
// walk's to tell first.
inline void CFileScanner::FindHead() {
  const char16_t* s = m_s;
  while (m_waiting) {
    size_t p = std::max(m_waitFrom, m_skip);
    if (p < m_n && s[p] != u'\n' && textscan::IsSpace(s[p])) p = textscan::SkipSpaceInLine(s, p, m_n);
    m_waitFrom = p;
    if (p >= m_n || StructureMarks::Has(s[p])) return;
    Head(p);
  }
}

// A mark outside comments (a line feed is told by DivisionLineEnd).
inline void CFileScanner::Mark(size_t i, char16_t c) {
  if (m_waiting) {
    Head(i);
  } else if (m_state == State::kBody) {
    BodyChar(i, c);
  } else {
    MarkOutsideBody(i, c);
  }
}

// A line feed, in a comment or not: it ends a header, a statement outside
// braces and a string constant, and the next line may start a function.
inline void CFileScanner::DivisionLineEnd(size_t i) {
  if (m_state != State::kBody) {
    LineEndOutsideBody(i);
    return;
  }
  EndBodyLine(i);
  Wait(i + 1, true);
}

// A body's line ends at the line feed i: a string constant open on it
// ends, and so does the statement unless a brace of it is open.
inline void CFileScanner::EndBodyLine(size_t i) {
  if (m_inString) EndOpenString();
  if (m_inStatement) {
    if (m_openBraces.Empty()) {
      EndStatement(i);
    } else {
      m_statement.multiline = true;
    }
  }
  m_lineFeed = i;
}

// The first unit of s[p, n) that is neither a space nor a tab, or n: a
// line's indentation passed, eight units at a time.
inline size_t PassIndentation(const char16_t* s, size_t p, size_t n) {
#if defined(__SSE2__)
  for (; p + 8 <= n; p += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i blanks =
        _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u' ')), _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\t')));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(blanks));
    if (mask != 0xFFFF) return p + (static_cast<size_t>(__builtin_ctz(~mask)) >> 1);
  }
#endif
  while (p < n && (s[p] == u' ' || s[p] == u'\t')) ++p;
  return p;
}

// The ASCII characters that may be taken as a statement's head at once: no
// mark, no white space or control below the space, no "B" that may start
// "BEGIN:".
constexpr uint64_t kPlainHeadLow = ~(StructureMarks::kLow | ((uint64_t{1} << 0x21) - 1));
constexpr uint64_t kPlainHeadHigh = ~(StructureMarks::kHigh | uint64_t{1} << (u'B' - 0x40));

// After a line feed of a body outside comments: the division's line end,
// and the next line's head looked for at once past its spaces and tabs:
// plain text (no mark, no other white space, no "B" that may start
// "BEGIN:") is taken there; a mark is the walk's to tell; anything else is
// looked for further (FindHead).
inline void CFileScanner::BodyLineEnd(size_t i) {
  EndBodyLine(i);
  const size_t p = PassIndentation(m_s, i + 1, m_n);
  if (p < m_n) {
    const char16_t c = m_s[p];
    if (c < 0x80 ? (((c < 0x40 ? kPlainHeadLow : kPlainHeadHigh) >> (c & 0x3F)) & 1) != 0 : !textscan::IsSpace(c)) {
      m_waiting = false;
      if (!m_inStatement) StartStatement(p);
      return;
    }
  }
  Wait(p, true);
  if (p < m_n && !StructureMarks::Has(m_s[p])) FindHead();
}

// A mark inside a comment: a line feed, the "/" of the closer or of a
// nested comment's opener; the rest are blanked with the comment. A "*/"
// is read before a "/*" that shares its "/", as the units come.
inline void CFileScanner::CommentMark(size_t i, char16_t c) {
  char16_t* s = m_s;
  if (c == u'\n') {
    BlankTo(i);
    EndStretch(i);
    LineEnd(i);
    DivisionLineEnd(i);
    m_blankFrom = i + 1;
  } else if (c == u'/') {
    if (i > m_skip && s[i - 1] == u'*') {
      BlankTo(i - 1);
      s[i - 1] = s[i] = u' ';
      m_blankFrom = m_skip = i + 1;
      if (--m_depth == 0) {
        EndStretch(i + 1);
        if (m_outlineComments && m_file->comments.size() < m_file->maxOutline) {
          m_file->comments.emplace_back(static_cast<uint32_t>(m_commentStart), static_cast<uint32_t>(i + 1));
        }
        // A mark just after it (a line feed, as a rule) is the walk's to
        // tell: the wait goes on from there.
        if (m_waiting) {
          if (i + 1 < m_n && StructureMarks::Has(s[i + 1])) {
            m_waitFrom = i + 1;
          } else {
            FindHead();
          }
        }
      }
    } else if (i + 1 < m_n && s[i + 1] == u'*') {
      BlankTo(i);
      ++m_depth;
      s[i] = s[i + 1] = u' ';
      m_blankFrom = m_skip = i + 2;
    }
  }
}

// The one walk over the marks of the index: line feeds counted, comments
// blanked (they nest, as the checker counts them; in a string constant,
// from a quote to the next on its line, "/*" is text), and every mark
// outside comments, and every line feed, told to the division in order.
void CFileScanner::Walk() {
  m_line = 1;
  m_lineStart = 0;
  m_lineShift = 0;
  m_depth = 0;
  m_quoted = false;
  m_shift = 0;
  m_nextNul = 0;
  m_skip = 0;
  m_state = State::kFile;
  m_sawFunction = m_sawStray = false;
  m_inStatement = m_inString = false;
  m_columnLine = SIZE_MAX;
  m_keepLineStarts = m_file->outline && m_file->indexLines;
  m_outlineComments = m_file->outline;
  if (m_keepLineStarts) m_file->lineStarts.push_back(0);
  Wait(0, false);
  FindHead();
  char16_t* s = m_s;
  const size_t blocks = m_index.size();
  for (size_t b = 0; b < blocks; ++b) {
    const size_t base = b * textscan::kIndexBlock;
    for (uint64_t marks = m_index[b]; marks != 0; marks &= marks - 1) {
      const size_t i = base + textscan::LowestBit(marks);
      if (i < m_skip) continue;
      const char16_t c = s[i];
      if (m_depth > 0) {
        CommentMark(i, c);
        continue;
      }
      if (c == u'\n') {
        m_quoted = false;
        LineEnd(i);
        if (m_state == State::kBody) {
          BodyLineEnd(i);
          continue;
        }
        LineEndOutsideBody(i);
      } else if (c == u'/' && i + 1 < m_n && s[i + 1] == u'*') {
        if (!m_quoted) {
          // A comment opens.
          if (m_findSuppressions && MayNameKqscheck(s, i, m_n)) NoteSuppression(s, i, m_n);
          m_depth = 1;
          m_commentStart = i;
          s[i] = s[i + 1] = u' ';
          m_blankFrom = m_skip = i + 2;
          continue;
        }
        Mark(i, c);
        // Left in a string constant, where the checker would still take it
        // for a comment.
        if (m_inStatement && m_statement.commentMark == StatementShape::kNoCommentMark) {
          m_statement.commentMark = static_cast<uint32_t>(i - m_statement.start + 1);
        }
      } else {
        if (c == u'"') {
          m_quoted = !m_quoted;
        } else if (c == u'/' && m_findSuppressions && !m_quoted && i + 1 < m_n && s[i + 1] == u'/' &&
                   IsLineCommentSuppression(s, i, m_n)) {
          ReportIn(0, i, kMsgMistypedIgnore);
        }
        Mark(i, c);
      }
      if (m_waiting) FindHead();
    }
  }
  if (m_depth > 0) {
    BlankTo(m_n);
    EndStretch(m_n);
    ReportIn(0, m_commentStart, kMsgUnclosedComment);
    if (m_outlineComments && m_file->comments.size() < m_file->maxOutline) {
      m_file->comments.emplace_back(static_cast<uint32_t>(m_commentStart), static_cast<uint32_t>(m_n));
    }
  }
}

void CFileScanner::KeepStretch(size_t end) {
  m_file->blankedShifts.push_back({static_cast<uint32_t>(end), m_shift});
  m_lineShift += m_shift;
  m_shift = 0;
}

// What the comment's [from, end) counts beyond its blanks, added to the
// stretch; a stretch ends where a run of NULs starts.
void CFileScanner::CountStretch(size_t from, size_t end) {
  size_t k = from;
  while (m_nextNul < m_nulRuns.size() && m_nulRuns[m_nextNul] < from) ++m_nextNul;
  for (; m_nextNul < m_nulRuns.size() && m_nulRuns[m_nextNul] < end; ++m_nextNul) {
    const size_t run = m_nulRuns[m_nextNul];
    m_shift += static_cast<int32_t>(ExtraColumns(k, run));
    EndStretch(run);
    k = run;
  }
  m_shift += static_cast<int32_t>(ExtraColumns(k, end));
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
    // Not at its line's end, or mistyped: it silences nothing, and says so;
    // a comment's fault comes before every statement at its place, as the
    // comments are read before the text is divided.
    if (!read.badId.empty()) {
      ReportIn(0, at, kMsgUnknownIgnoreRule, read.badId);
    } else {
      ReportIn(0, at, kMsgMistypedIgnore);
    }
    return;
  }
  size_t k = m_lineStart;
  while (k < at && textscan::IsSpace(s[k])) ++k;
  read.suppression.line = static_cast<uint32_t>(m_line - (k < at ? 1 : 0));
  m_file->suppressions.push_back(read.suppression);
}

// A mark outside comments and bodies, where the division does not wait.
void CFileScanner::MarkOutsideBody(size_t i, char16_t c) {
  switch (m_state) {
    case State::kHeader:
      if (c == u'{' || IsOpenerAt(i)) EndHeader(i);
      break;
    case State::kSeekOpener:
      if (IsOpenerAt(i)) {
        Report(m_open, kMsgBodyNotOpened);
        Opener(i, i + 2);
      }
      break;
    default:
      break;
  }
}

// A line feed outside a body.
void CFileScanner::LineEndOutsideBody(size_t i) {
  switch (m_state) {
    case State::kFile:
    case State::kAfterHeader:
      // Blank lines are passed over as other blanks.
      if (m_waiting) m_waitFrom = i + 1;
      break;
    case State::kStray:
    case State::kSeekOpener:
      Wait(i + 1, true);
      break;
    case State::kHeader:
      EndHeader(i);
      break;
    case State::kBody:
      break;
  }
}

// The first text that is no blank outside a body, or a "BEGIN:" line in
// one.
void CFileScanner::HeadOutsideBody(size_t p) {
  const char16_t c = m_s[p];
  switch (m_state) {
    case State::kFile:
      FileHead(p);
      break;
    case State::kStray:
      if (IsBeginAt(p)) Function(p);
      break;
    case State::kAfterHeader:
      AfterHeaderHead(p);
      break;
    case State::kSeekOpener:
      if (IsBeginAt(p)) {
        Report(m_begin, kMsgNoBody);
        CloseFunction(p);
        FileHead(p);
      } else {
        Mark(p, c);
      }
      break;
    case State::kHeader:
      break;
    case State::kBody:
      // The next function begins before this body closed.
      if (m_inStatement) EndStatement(m_lineFeed);
      Report(m_open, kMsgBodyUnclosed);
      CloseFunction(p);
      FileHead(p);
      break;
  }
}

// Between functions: a function, a "}" of none, or text outside every
// function, reported once up to the next function.
void CFileScanner::FileHead(size_t p) {
  m_state = State::kFile;
  if (IsBeginAt(p)) {
    Function(p);
  } else if (m_s[p] == u'}') {
    Report(p, kMsgExcessClose, u'}');
    Wait(p + 1, false);
  } else {
    Report(p, kMsgNoBegin);
    m_sawStray = true;
    m_state = State::kStray;
  }
}

// From "BEGIN:" at begin: the name runs to the body opener or the end of
// the line.
void CFileScanner::Function(size_t begin) {
  m_sawFunction = true;
  m_begin = begin;
  // The outline holds the first maxOutline functions.
  m_outlineFunction = m_file->outline && m_file->functions.size() < m_file->maxOutline;
  if (m_outlineFunction) {
    ScannedFunction& f = m_file->functions.emplace_back();
    f.begin = static_cast<uint32_t>(begin);
  }
  const size_t p = begin + 5;
  if (m_s[p] == u'：') Report(p, kMsgIllegalChineseInName, std::u16string_view(m_s + p, 1));
  m_nameFrom = p + 1;
  m_state = State::kHeader;
}

// The header ends at q: a line feed, a bare "{", a "${" or the end of the
// file. Its name is checked, and the body opener looked for.
void CFileScanner::EndHeader(size_t q) {
  const std::u16string_view name = textscan::Trimmed(std::u16string_view(m_s + m_nameFrom, q - m_nameFrom));
  const size_t nameStart = static_cast<size_t>(name.data() - m_s);
  if (m_outlineFunction) {
    ScannedFunction& f = m_file->functions.back();
    f.nameStart = static_cast<uint32_t>(nameStart);
    f.nameEnd = static_cast<uint32_t>(nameStart + name.size());
  }
  if (name.empty()) {
    Report(m_begin, kMsgEmptyFunctionName);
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
    if (SeenName(name)) Report(m_begin, kMsgDuplicateFunction);
  }
  m_function = name;
  m_functionInBatch = false;
  // The body opener: "${" on the header line or the first thing after it.
  if (q < m_n && m_s[q] == u'{') {
    Report(q, kMsgBodyNotOpened);
    Opener(q, q + 1);
  } else if (IsOpenerAt(q)) {
    Opener(q, q + 2);
  } else {
    m_state = State::kAfterHeader;
    Wait(q < m_n ? q + 1 : q, false);
  }
}

// The first text after a header line without an opener: the opener, a
// bare "{", the next function (this one has no body), or other text, after
// which a "${" before the next function still opens the body.
void CFileScanner::AfterHeaderHead(size_t p) {
  if (IsBeginAt(p)) {
    Report(m_begin, kMsgNoBody);
    CloseFunction(p);
    FileHead(p);
  } else if (m_s[p] == u'{') {
    Report(p, kMsgBodyNotOpened);
    Opener(p, p + 1);
  } else if (IsOpenerAt(p)) {
    Opener(p, p + 2);
  } else {
    m_open = p;
    m_state = State::kSeekOpener;
  }
}

// The body opens at open; its statements start at from.
void CFileScanner::Opener(size_t open, size_t from) {
  if (m_outlineFunction) m_file->functions.back().open = static_cast<uint32_t>(open);
  m_open = open;
  m_state = State::kBody;
  m_inStatement = m_inString = false;
  m_skip = std::max(m_skip, from);
  Wait(from, false);
}

// The function ends at end: after its body's "}", or where the body or the
// search for it was cut off.
void CFileScanner::CloseFunction(size_t end) {
  if (m_outlineFunction) m_file->functions.back().close = static_cast<uint32_t>(end);
  m_state = State::kFile;
}

// A statement that ends faulty: an unclosed string took the brackets after
// its quote with it (the quote is the one fault to tell); a brace or a
// parenthesis left open is reported where the outermost one opened.
void CFileScanner::FaultyEnd() {
  if (m_stringFault) {
    m_openBraces = OpenBrackets();
    m_openParens = OpenBrackets();
  }
  if (!m_openBraces.Empty()) Report(m_openBraces.outermost, kMsgUnclosedBrace);
  if (!m_openParens.Empty()) Report(m_openParens.outermost, kMsgUnclosedParen);
}

void CFileScanner::FlushBatch() {
  if (m_batch.empty()) return;
  const size_t count = m_batch.size();
  m_sink->Statements(m_batch, m_batchFirst);
  // A batch the sink took leaves none of its room: the next is given as
  // much at once.
  if (m_batch.statements.capacity() == 0) m_batch.statements.reserve(count);
  m_batch.clear();
  m_functionInBatch = false;
  m_batchFirst += count;
  m_batchUnits = 0;
}

// The end of the file, for what the division was in.
// A string constant ends at its line's end: one still open there (or at
// the file's end) is unclosed, and its statement faulty.
void CFileScanner::EndOpenString() {
  if (!m_inString) return;
  Report(m_stringStart, kMsgUnclosed, u'"');
  m_statementFaulty = m_stringFault = true;
  m_inString = false;
}

void CFileScanner::Finish() {
  m_waiting = false;
  if (m_state == State::kHeader) EndHeader(m_n);
  m_waiting = false;
  switch (m_state) {
    case State::kAfterHeader:
    case State::kSeekOpener:
      Report(m_begin, kMsgNoBody);
      CloseFunction(m_n);
      break;
    case State::kBody:
      EndOpenString();
      if (m_inStatement) EndStatement(m_n);
      Report(m_open, kMsgBodyUnclosed);
      CloseFunction(m_n);
      break;
    default:
      break;
  }
  if (!m_sawFunction && !m_sawStray) Report(0, kMsgNoBegin);
}

namespace {

// The slot of a table of names in text (of a power of two slots, not full)
// that holds name, or the free one where it would go.
size_t SlotOf(const std::vector<uint64_t>& slots, const char16_t* text, std::u16string_view name) {
  const size_t mask = slots.size() - 1;
  for (size_t k = texthash::Hash(name) & mask;; k = (k + 1) & mask) {
    if (slots[k] == 0 || textscan::Equal(NameInSlot(text, slots[k]), name)) return k;
  }
}

}  // namespace

// The names are kept as places in the text, hashed by their characters.
bool CFileScanner::SeenName(std::u16string_view name) {
  if (m_nameCount + 1 > m_names.size() / 4 * 3) {
    std::vector<uint64_t> old;
    old.swap(m_names);
    m_names.assign(std::max<size_t>(64, old.size() * 2), 0);
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      size_t k = texthash::Hash(NameInSlot(m_s, slot)) & (m_names.size() - 1);
      while (m_names[k] != 0) k = (k + 1) & (m_names.size() - 1);
      m_names[k] = slot;
    }
    // The names are never left out, the faults are: those reported last
    // make room, counted.
    std::deque<StructuralFault>& faults = m_file->structural;
    while (!faults.empty() && m_file->FaultMemory() + TableMemory() > m_faultBudget) {
      faults.pop_back();
      ++m_file->faultsLeftOut;
    }
  }
  const size_t k = SlotOf(m_names, m_s, name);
  if (m_names[k] != 0) return true;
  const size_t start = static_cast<size_t>(name.data() - m_s);
  m_names[k] = (uint64_t{start} << 32 | name.size()) + 1;
  ++m_nameCount;
  return false;
}

bool DeclaresFunction(const ScannedFile& file, std::u16string_view code, std::u16string_view callee) {
  if (file.names.empty()) return false;
  return Answered(callee,
                  [&](std::u16string_view name) { return file.names[SlotOf(file.names, code.data(), name)] != 0; });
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

StatementShape FoundShape(const ScannedFile& file, std::u16string_view code, uint32_t start, uint32_t end,
                          TextCursor& cursor) {
  StatementShape shape;
  shape.start = start;
  shape.end = end;
  const std::u16string_view text = code.substr(start, end - start);
  shape.multiline = textscan::FindFirstOf<u'\n', u'\r'>(text, 0, text.size()) < text.size();
  const size_t mark = textscan::FindPair<u'/', u'*'>(text);
  if (mark != textscan::kNotFound) shape.commentMark = static_cast<uint32_t>(mark + 1);
  // Any "(", in a string constant too: never fewer calls than the scan told.
  shape.paren = textscan::Find(text, u'(') != textscan::kNotFound;
  MoveCursor(file, code, start, cursor);
  shape.line = static_cast<uint32_t>(cursor.line);
  shape.column = cursor.column;
  return shape;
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
