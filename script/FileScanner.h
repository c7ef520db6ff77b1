// The structural pass over one decoded script file: blanks its comments in
// place, finds its functions and bodies, reports structural faults and
// divides the bodies into statements. It checks no statement itself: it
// hands them on in batches, so that the statements of one big file can be
// checked by many threads while the pass goes on.
//
// The file structure (cli/README.md has the grammar):
//   BEGIN: name
//   ${
//     statement
//     ...
//   }
// Block comments are blanked, respecting string constants, so that the
// checker never sees one: it would drop a comment together with all the
// text before it. Statements end at a ";" or a line end outside brackets and
// strings; a condition group "#{ ... }" runs on until its braces close.
//
// One pass: the text is indexed first, a block of 64 units at a time (the
// marks of every character the grammar turns on, the "*" of a comment mark
// read beside its "/"; carriage returns and NULs mended on the way; whether
// the block may hold a unit that counts otherwise than one column), then
// one walk visits the marks alone, in order. It counts lines, blanks each
// comment as it passes it, and tells the division every mark outside
// comments and every line feed; between marks the division waits for the
// next text that is no blank (a statement's start, a line's "BEGIN:"),
// which it finds by passing blanks from where it waits; a body's line feed
// looks for the next line's head at once. Each statement leaves with its
// line and column, counted only over blocks that may hold a wide unit, so
// that placing its diagnostics needs no second count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/CString.h"
#include "script/Calls.h"
#include "script/CodeState.h"
#include "script/Diagnostic.h"
#include "script/Messages.h"
#include "script/Suppression.h"

namespace kqscli {

// A diagnostic with its place in the order the sequential pass meets it:
// equal offsets keep that order, whichever thread checked the statement.
// Structural faults reported between the same two statements share a
// sequence and keep the order they were reported in.
struct SequencedDiagnostic {
  size_t sequence = 0;
  Diagnostic diagnostic;
};

// What the pass knows of a statement: [start, end) of the blanked text,
// trailing blanks trimmed; the line (from 0) and column (from 1, in the
// scan's unit) of its first character in the original text, where its
// diagnostics stand; whether it spans lines; and where the first "/*" left
// in it stands (inside a string constant: real comments are blanks), as
// its offset from start plus one, 0 when it holds none.
struct StatementShape {
  static constexpr uint32_t kNoCommentMark = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t line = 0;
  uint32_t column = 1;
  uint32_t commentMark = kNoCommentMark;
  bool multiline = false;
  // It holds a "(" outside string constants: a call may stand in it.
  bool paren = false;
};

// One statement with the name of its function, for those who keep
// statements apart from their batch.
struct ScannedStatement : StatementShape {
  CString function;
};

// A batch of statements for the checker, in order, with the names of their
// functions: functions holds (first, name) for each function met in the
// batch, name being that of the statements from index first on. The names
// are the batch's own copies, shared with no other batch, so that the
// threads checking two batches never write to one reference count.
struct StatementBatch {
  std::vector<StatementShape> statements;
  std::vector<std::pair<uint32_t, CString>> functions;

  size_t size() const { return statements.size(); }
  bool empty() const { return statements.empty(); }
  void clear() {
    statements.clear();
    functions.clear();
  }
  // The end of the statements of functions[run].
  size_t RunEnd(size_t run) const { return run + 1 < functions.size() ? functions[run + 1].first : size(); }
  // The function of the statement with index, for indexes asked in
  // increasing order with *run 0 at first.
  const CString& FunctionOf(size_t index, size_t* run) const {
    while (*run + 1 < functions.size() && functions[*run + 1].first <= index) ++*run;
    return functions[*run].second;
  }
};

// Where a statement's diagnostic stands among the structural ones: the
// statement with index k comes after the structural faults reported before
// it was handed on, and before those reported after it.
inline size_t StatementSequence(size_t index) { return 2 * index + 1; }

// A stretch of a comment, now blanks, that ends at end (after the comment
// or at its line's end) and whose characters counted shift columns more in
// the original text than as blanks: a character beyond the BMP is two blanks
// but one character, a Chinese character one blank but three UTF-8 bytes.
struct ColumnShift {
  uint32_t end = 0;
  int32_t shift = 0;
};

// How the pass reports positions.
struct ScanSettings {
  ColumnUnit unit = ColumnUnit::kChar;
  bool findSuppressions = true;  // "/* kqscheck: ignore */" comments
  // Memory the structural faults may hold at most, below the text's share
  // (a reader that shows only the first few needs no more).
  size_t maxFaultMemory = SIZE_MAX;
};

// A structural fault, held compactly until the file's report is written:
// a file can hold a fault every two characters (a line of ")" each), so a
// fault keeps its message's id and arguments, 24 bytes, not the formatted
// text. Its text argument, if it has one, stands in ScannedFile::faultTexts
// at textStart, after two units that hold its length.
struct StructuralFault {
  static constexpr uint8_t kHasText = 1, kHasCharacter = 2;
  uint32_t offset = 0;
  uint32_t sequence = 0;  // as in SequencedDiagnostic
  uint32_t line = 0;      // set by PlaceFaults
  uint32_t column = 0;
  uint32_t textStart = 0;
  MessageId message{};
  uint8_t args = 0;  // kHasText, kHasCharacter: a message with both takes its text first
  char16_t character = 0;
};

// A function as the pass found it, for the outline of editors: offsets into
// the text. open is that of its body's opener ("${" or a bare "{"), kNoBody
// when it has none; close is just past the body's closing "}", or where the
// body was cut off (the next "BEGIN:" line or the file's end).
struct ScannedFunction {
  static constexpr uint32_t kNoBody = UINT32_MAX;
  uint32_t begin = 0;  // of "BEGIN:"
  uint32_t nameStart = 0;
  uint32_t nameEnd = 0;
  uint32_t open = kNoBody;
  uint32_t close = 0;
};

// What the pass leaves besides the statements.
struct ScannedFile {
  ColumnUnit unit = ColumnUnit::kChar;  // of every column placed in it
  // The start of each line, kept only with the outline and indexLines (set
  // before Scan): placing positions in order needs none. Offsets of 32
  // bits: a file's text is at most 2^30 units (a larger file is refused
  // before it is read).
  bool indexLines = true;
  std::vector<uint32_t> lineStarts;
  // The start of every kLinesPerMark-th line (lineMarks[k], of the line
  // with index (k + 1) * kLinesPerMark): a cursor passes many lines by them
  // and counts line feeds for the rest.
  static constexpr size_t kLinesPerMark = 16;
  std::vector<uint32_t> lineMarks;
  // The comments' stretches whose columns differ from their blanks', in
  // order; none in UTF-16 units, where a blank stands for one unit.
  std::vector<ColumnShift> blankedShifts;
  // In the order of the lines they silence.
  std::vector<Suppression> suppressions;
  std::vector<Suppression> fileSuppressions;  // "/* kqscheck: ignore-file */", in order
  // A deque: it grows without moving what it holds, so that a file of
  // faults never holds twice their memory.
  std::deque<StructuralFault> structural;
  std::u16string faultTexts;  // the text arguments of the structural faults
  size_t faultsLeftOut = 0;   // counted, not kept: the file held its share
  // The memory its structural faults hold.
  size_t FaultMemory() const { return structural.size() * sizeof(StructuralFault) + faultTexts.capacity() * 2; }
  // The memory the pass's own tables held at most (its index of the text
  // and the names of the functions seen), counted with the faults in the
  // file's budget.
  size_t tableMemory = 0;
  size_t statements = 0;  // handed on in all, once scanned
  // The names of its functions, kept only when asked for (keepNames set
  // before Scan), for the calls of script functions: the pass's own table of
  // the names seen, places in the text (see DeclaresFunction), so that they
  // cost nothing beyond the file's budget.
  bool keepNames = false;
  std::vector<uint64_t> names;
  // The outline, kept only when asked for (outline set before Scan): its
  // first maxOutline functions and comments.
  bool outline = false;
  size_t maxOutline = SIZE_MAX;
  std::vector<ScannedFunction> functions;
  std::vector<std::pair<uint32_t, uint32_t>> comments;  // [start, end) of each outermost one
};

// The diagnostic a placed structural fault of file stands for.
Diagnostic FaultDiagnostic(const ScannedFile& file, const StructuralFault& fault);

// A name of the scan's table of names: (start << 32 | length) + 1 in the
// text; 0 is a free slot.
inline std::u16string_view NameInSlot(const char16_t* text, uint64_t slot) {
  return std::u16string_view(text + ((slot - 1) >> 32), static_cast<size_t>((slot - 1) & 0xFFFFFFFF));
}

// Whether a function of file, scanned with keepNames from code (the text
// as the scan left it), answers a call of callee (see Answered).
bool DeclaresFunction(const ScannedFile& file, std::u16string_view code, std::u16string_view callee);

// visit(name) for each name of a function of file, scanned with keepNames
// from code, once each, in no particular order.
template <class Visit>
void EachFunctionName(const ScannedFile& file, std::u16string_view code, Visit&& visit) {
  for (const uint64_t slot : file.names) {
    if (slot != 0) visit(NameInSlot(code.data(), slot));
  }
}

// Takes the statements of a file in batches, in order.
class IStatementSink {
 public:
  virtual ~IStatementSink() = default;
  // batch holds the statements with indexes first, first + 1, ...; the sink
  // may take them (the scanner fills what is left of it again, from empty).
  virtual void Statements(StatementBatch& batch, size_t first) = 0;
};

class CFileScanner {
 public:
  // A batch is handed on once its statements hold this many characters.
  static constexpr size_t kBatchUnits = 16 * 1024;
  // A file keeps structural faults in at most the memory of its text and
  // this much more; the rest are counted. A file made of faults (a ")" on
  // every line) so holds at most twice its text, not twelve times.
  static constexpr size_t kFaultSlack = 64 * 1024;

  // Blanks the comments of text[0, length) in place and scans it. The text
  // must not be changed while the statements handed on are checked.
  void Scan(char16_t* text, size_t length, ScannedFile& file, IStatementSink& sink,
            const ScanSettings& settings = ScanSettings());

 private:
  // What the division waits for between the marks of the walk.
  enum class State : uint8_t {
    kFile,         // between functions: the next text that is no blank
    kStray,        // text outside every function: the next line that starts with "BEGIN:"
    kHeader,       // a function's name: up to the line's end or the body opener
    kAfterHeader,  // the first text after a header line that holds no opener
    kSeekOpener,   // a "${" before the next "BEGIN:" line, after other text
    kBody,         // a body's statements
  };

  void IndexText(char16_t* s, size_t n);
  bool MayBeWide(size_t a, size_t b) const;
  int64_t ExtraColumns(size_t a, size_t b) const;
  void Walk();
  void CommentMark(size_t i, char16_t c);
  void BlankTo(size_t end);
  void CountStretch(size_t from, size_t end);
  void EndStretch(size_t end);
  void KeepStretch(size_t end);
  void LineEnd(size_t i);
  void NoteSuppression(const char16_t* s, size_t at, size_t n);

  // The division, told of the marks outside comments and of every line
  // feed, in order.
  void Mark(size_t i, char16_t c);
  void MarkOutsideBody(size_t i, char16_t c);
  void DivisionLineEnd(size_t i);
  void EndBodyLine(size_t i);
  void BodyLineEnd(size_t i);
  void LineEndOutsideBody(size_t i);
  void Wait(size_t from, bool lineHead);
  void FindHead();
  void Head(size_t p);
  void HeadOutsideBody(size_t p);
  void FileHead(size_t p);
  void Function(size_t begin);
  void EndHeader(size_t q);
  void AfterHeaderHead(size_t p);
  void Opener(size_t open, size_t from);
  void CloseFunction(size_t end);
  void BodyChar(size_t i, char16_t c);
  void StartStatement(size_t i);
  void EndStatement(size_t end);
  void FaultyEnd();
  void EndOpenString();
  void HandStatement(size_t start, size_t end);
  void FlushBatch();
  void Finish();
  uint32_t ColumnAt(size_t i);

  bool IsBeginAt(size_t i) const;
  bool IsOpenerAt(size_t i) const { return i + 1 < m_n && m_s[i] == u'$' && m_s[i + 1] == u'{'; }
  // Whether name was met before in the file; notes it either way.
  bool SeenName(std::u16string_view name);

  // The memory of the pass's own tables that the file's budget counts:
  // the index and the names seen.
  size_t TableMemory() const {
    return (m_index.capacity() + m_wide.capacity() + m_names.capacity()) * sizeof(uint64_t);
  }

  // Records a structural fault at offset; args are what message's format
  // takes, a text (std::u16string_view) and/or a character, in that order.
  // Faults of the text itself (a NUL, an unclosed comment) stand before
  // every statement in the order of equal places, as the text is read
  // before it is divided.
  template <class... Args>
  void Report(size_t offset, const Message& message, const Args&... args) {
    ReportIn(2 * (m_batchFirst + m_batch.size()), offset, message, args...);
  }
  template <class... Args>
  void ReportIn(size_t sequence, size_t offset, const Message& message, const Args&... args) {
    if (m_file->FaultMemory() + TableMemory() >= m_faultBudget) {
      ++m_file->faultsLeftOut;
      return;
    }
    StructuralFault fault;
    fault.offset = static_cast<uint32_t>(offset);
    fault.sequence = static_cast<uint32_t>(sequence);
    fault.message = message.id;
    (Argument(fault, args), ...);
    m_file->structural.push_back(fault);
  }
  void Argument(StructuralFault& fault, char16_t character);
  void Argument(StructuralFault& fault, std::u16string_view text);

  char16_t* m_s = nullptr;  // the file, mended and blanked as the walk goes
  size_t m_n = 0;
  ScannedFile* m_file = nullptr;
  IStatementSink* m_sink = nullptr;
  ColumnUnit m_unit = ColumnUnit::kChar;
  bool m_findSuppressions = true;
  size_t m_faultBudget = 0;  // for the structural faults of the file

  // The index: the marks of each block of the text.
  std::vector<uint64_t> m_index;
  // A bit for each block that may hold a unit whose columns differ from
  // its one unit.
  std::vector<uint64_t> m_wide;
  bool m_anyWide = false;
  size_t m_skip = 0;  // marks before it are passed over
  // The first offset of each run of NULs: a comment's column shift is
  // recorded up to each, so that a run inside a comment is placed at its
  // own column.
  std::vector<uint32_t> m_nulRuns;
  size_t m_nextNul = 0;

  // The walk: the line reached (from 1) and its start; comments.
  size_t m_line = 1;
  size_t m_lineStart = 0;
  bool m_keepLineStarts = false;   // the outline's line index
  bool m_outlineComments = false;  // the outline's comments
  int32_t m_lineShift = 0;         // of the comments' stretches ended on this line
  int m_depth = 0;                 // of comments
  bool m_quoted = false;           // after an odd number of quotes on the line, outside comments
  size_t m_commentStart = 0;
  size_t m_blankFrom = 0;  // in a comment: blanked up to here
  int32_t m_shift = 0;     // of the comment's stretch on this line so far

  // The division.
  State m_state = State::kFile;
  bool m_waiting = false;   // for the first text that is no blank, from m_waitFrom
  bool m_lineHead = false;  // which starts a line: "BEGIN:" there starts a function
  size_t m_waitFrom = 0;
  size_t m_lineFeed = 0;  // before the line head waited for
  bool m_sawFunction = false, m_sawStray = false;
  bool m_outlineFunction = false;  // the function being read has its place in the outline
  size_t m_begin = 0;              // of the function's "BEGIN:"
  size_t m_nameFrom = 0;
  size_t m_open = 0;  // of its body, or of the text where its opener should stand
  // The names seen, as (start << 32 | length) + 1 in the text, an open
  // addressed table of a power of two slots, at most three quarters full.
  std::vector<uint64_t> m_names;
  size_t m_nameCount = 0;
  std::u16string_view m_function;  // of the body being divided, in the text
  bool m_functionInBatch = false;  // its name is in the batch

  StatementBatch m_batch;
  size_t m_batchFirst = 0;
  size_t m_batchUnits = 0;

  // The statement being gathered.
  bool m_inStatement = false;
  bool m_inString = false;
  size_t m_stringStart = 0;
  bool m_statementFaulty = false;
  bool m_stringFault = false;  // an unclosed string constant
  StatementShape m_statement;
  // The column reached on the current line, for the statements' columns.
  size_t m_columnLine = SIZE_MAX;
  size_t m_columnAt = 0;
  uint32_t m_column = 1;
  // The brackets of one kind left open in the statement: how many, and
  // where the outermost of them opened, which is where a statement that
  // ends with any open is reported.
  struct OpenBrackets {
    size_t depth = 0;
    size_t outermost = 0;
    void Open(size_t at) {
      if (depth++ == 0) outermost = at;
    }
    // False when none is open.
    bool Close() {
      if (depth == 0) return false;
      --depth;
      return true;
    }
    bool Empty() const { return depth == 0; }
  };
  OpenBrackets m_openParens;
  OpenBrackets m_openBraces;
};

// A place in a scanned file with its line and column in the original text.
// Moved forward only, it costs the distance moved: diagnostics met in the
// order of their offsets are placed in one sweep.
struct TextCursor {
  size_t offset = 0;
  size_t line = 0;       // from 0
  size_t lineStart = 0;  // the offset of the line's start
  uint32_t column = 1;
};

// Moves cursor to offset of code (the file with comments blanked); an
// offset behind it is counted again from the file's start.
void MoveCursor(const ScannedFile& file, std::u16string_view code, size_t offset, TextCursor& cursor);

// The shape of the statement [start, end) of code found again from its text,
// for a statement kept without it: as the pass tells it, except that it
// spans lines only when a line break is left in it. cursor is moved to its
// start (see MoveCursor).
StatementShape FoundShape(const ScannedFile& file, std::u16string_view code, uint32_t start, uint32_t end,
                          TextCursor& cursor);

// Orders a file's diagnostics by position (equal positions in sequence) and
// gives each its line and column in the original text, in place.
void PlaceDiagnostics(const ScannedFile& file, std::u16string_view code, std::vector<SequencedDiagnostic>& all);
// The same for the file's structural faults, in place: they come nearly in
// order, so that it needs memory only for those reported late.
void PlaceFaults(ScannedFile& file, std::u16string_view code);

// Line and column (from 1, in unit) of a UTF-16 offset in text.
void TextPosition(std::u16string_view text, size_t offset, ColumnUnit unit, uint32_t* line, uint32_t* column);

}  // namespace kqscli
