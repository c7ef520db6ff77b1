/*
 * Reads a script text one character at a time into statements, faults, suppressions, functions,
 * comments and line starts, then holds the product scanner's results against them. The model makes
 * three passes over one buffer, and none changes its length, so an offset found in any pass also
 * holds in the original text. The last pass goes down from the file to functions, bodies and
 * statements, each level returning the offset where its caller reads on. The two comparing
 * functions run the model first and return the first difference as text, or an empty string.
 */
#include "tests/script/ScannerModel.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>

#include "common/CString.h"
#include "common/TextScan.h"
#include "script/Calls.h"
#include "script/CodeState.h"

namespace kqsmodel {

using kqscli::Message;
using textscan::IsSpace;

namespace {

// The gaps between the ranges leave out the full-width digits and letters, which a name may hold:
// U+FF08 "（" counts as punctuation, U+FF11 "１" does not.
bool IsFullWidthPunctuation(char16_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
         (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) || (c >= 0x2018 && c <= 0x201F) || c == 0x2026 ||
         c == 0xFFE5;
}

// ASCII marks alone; their full-width forms fall under IsFullWidthPunctuation, so one name can
// raise both kinds of fault.
bool IsCallBreaking(char16_t c) { return c == u'(' || c == u')' || c == u',' || c == u';' || c == u'"'; }

// Good for one text: Run moves the result out, and the names seen are not cleared.
class Model {
 public:
  Model(const std::u16string& text, bool findSuppressions) : m_findSuppressions(findSuppressions) { m_r.code = text; }

  // The order matters. BlankComments breaks lines at line feeds alone, so lone carriage returns
  // must be mended first, and File counts every bracket and quote it meets, so those in comments
  // must be gone by then.
  ModelResult Run() {
    Mend();
    BlankComments();
    File();
    return std::move(m_r);
  }

 private:
  std::u16string& s() { return m_r.code; }
  size_t n() const { return m_r.code.size(); }
  // Past the end it gives U+FFFF, which equals none of the marks looked for, so a look at i + 1
  // needs no bounds check. A loop that searches for a mark still has to test n(), since this value
  // would not stop it.
  char16_t At(size_t i) const { return i < m_r.code.size() ? m_r.code[i] : char16_t{0xFFFF}; }

  void Report(size_t offset, const Message& message) {
    ModelFault f;
    f.offset = offset;
    // Ties a fault to the number of statements kept before it: after three statements it is 6.
    // Faults of the first two passes get 0, as no statement exists yet.
    f.sequence = 2 * m_r.statements.size();
    f.message = message.id;
    m_r.faults.push_back(f);
  }
  // Completes the fault that Report has just pushed, so nothing may be reported between the two
  // steps.
  void ReportText(size_t offset, const Message& message, std::u16string text) {
    Report(offset, message);
    m_r.faults.back().hasText = true;
    m_r.faults.back().text = std::move(text);
  }
  void ReportCharacter(size_t offset, const Message& message, char16_t c) {
    Report(offset, message);
    m_r.faults.back().hasCharacter = true;
    m_r.faults.back().character = c;
  }

  // A carriage return that no line feed follows is a line feed; each run of
  // NULs is told at its first and all of it read as blanks.
  void Mend() {
    bool inNuls = false;
    for (size_t i = 0; i < n(); ++i) {
      // Changed in place, so offsets stay. In "\r\r\n" the first becomes a line feed and the
      // second stays as half of a CRLF; one at the very end of the text becomes a line feed too.
      if (s()[i] == u'\r' && At(i + 1) != u'\n') s()[i] = u'\n';
      if (s()[i] == 0) {
        if (!inNuls) Report(i, kqscli::kMsgNulChar);
        inNuls = true;
        s()[i] = u' ';
      } else {
        inNuls = false;
      }
    }
  }

  // Comments (nested) become blanks, line feeds kept; in a string constant
  // (a quote to the next on its line) "/*" is text.
  void BlankComments() {
    m_r.lineStarts.push_back(0);
    size_t lineStart = 0, line = 0;  // line from 0
    int depth = 0;
    bool inString = false;
    size_t commentStart = 0;
    for (size_t i = 0; i < n(); ++i) {
      const char16_t c = s()[i];
      // Tested before the depth, so that a line feed inside a comment is recorded and kept. The
      // carriage return of a CRLF inside a comment is blanked like any other character.
      if (c == u'\n') {
        m_r.lineStarts.push_back(static_cast<uint32_t>(i + 1));
        lineStart = i + 1;
        ++line;
        inString = false;
        continue;
      }
      if (depth == 0) {
        if (c == u'"') {
          inString = !inString;
        } else if (c == u'/' && !inString && At(i + 1) == u'/' && m_findSuppressions &&
                   kqscli::IsLineCommentSuppression(s().data(), i, n())) {
          // No comment, but a suppression mistyped as a line comment.
          Report(i, kqscli::kMsgMistypedIgnore);
        } else if (c == u'/' && !inString && At(i + 1) == u'*') {
          // Must run before the opener is blanked, since the comment's words are read from this
          // same buffer. Nested comments do not get here, as this branch needs depth 0.
          if (m_findSuppressions) Suppression(i, lineStart, line);
          depth = 1;
          commentStart = i;
          s()[i] = s()[i + 1] = u' ';
          ++i;
        }
        continue;
      }
      if (c == u'/' && At(i + 1) == u'*') {
        ++depth;
        s()[i] = s()[i + 1] = u' ';
        ++i;
      } else if (c == u'*' && At(i + 1) == u'/') {
        s()[i] = s()[i + 1] = u' ';
        ++i;
        if (--depth == 0) m_r.comments.emplace_back(commentStart, i + 1);
      } else {
        s()[i] = u' ';
      }
    }
    // The fault stands at the outermost opener. All text after it has been blanked except the line
    // feeds, so File finds no code there.
    if (depth > 0) {
      Report(commentStart, kqscli::kMsgUnclosedComment);
      m_r.comments.emplace_back(commentStart, n());
    }
  }

  // A suppression comment followed by blanks and comments alone on its
  // line silences its line after code, else the next line; one of the whole
  // file counts wherever it stands; a mistyped one, or one with code after
  // it, is told and silences nothing. (The comment's words are read by the
  // product's ReadSuppressionComment.)
  void Suppression(size_t at, size_t lineStart, size_t line) {
    kqscli::SuppressionComment read = kqscli::ReadSuppressionComment(s().data(), at, n());
    if (read.kind == kqscli::SuppressionComment::kNone) return;
    if (read.kind == kqscli::SuppressionComment::kFile) {
      m_r.fileSuppressions.push_back(read.suppression);
      return;
    }
    // Any kind left other than kLine goes straight to the fault below.
    bool alone = read.kind == kqscli::SuppressionComment::kLine;
    // The text after the comment is not blanked yet, so this loop has to step over later comments
    // itself.
    for (size_t end = read.end; alone && end < n() && s()[end] != u'\n';) {
      if (IsSpace(s()[end])) {
        ++end;
      } else if (s().compare(end, 2, u"/*") == 0) {
        // A comment after it, nested ones in it, on this line or past it.
        int depth = 0;
        for (; end + 1 < n() && s()[end] != u'\n'; ++end) {
          if (s().compare(end, 2, u"/*") == 0) {
            ++depth, ++end;
          } else if (s().compare(end, 2, u"*/") == 0) {
            ++end;
            if (--depth == 0) break;
          }
        }
        // Still open at the end of the line or text: the rest of the line is comment, so the
        // suppression stays alone on it.
        if (depth != 0) break;
        // The inner loop stopped on the closer's slash; this steps past it.
        ++end;
      } else {
        alone = false;
      }
    }
    if (!alone) {
      if (!read.badId.empty()) {
        ReportText(at, kqscli::kMsgUnknownIgnoreRule, std::u16string(read.badId));
      } else {
        Report(at, kqscli::kMsgMistypedIgnore);
      }
      return;
    }
    bool code = false;
    // Earlier comments on this line are blanks by now, so they do not count as code.
    for (size_t k = lineStart; k < at; ++k) code = code || !IsSpace(s()[k]);
    read.suppression.line = static_cast<uint32_t>(code ? line : line + 1);
    m_r.suppressions.push_back(read.suppression);
  }

  // Takes the full-width colon as well, which Function then reports. It does not ask for the start
  // of a line: File also accepts a function that begins right after the "}" of the one before.
  bool BeginAt(size_t i) const {
    return i + 6 <= n() && m_r.code.compare(i, 5, u"BEGIN") == 0 && (At(i + 5) == u':' || At(i + 5) == u'：');
  }
  // The first character of the line from lineStart that is no blank, and
  // whether "BEGIN:" stands there.
  bool LineBegins(size_t lineStart, size_t* at) const {
    size_t i = lineStart;
    while (i < n() && At(i) != u'\n' && IsSpace(At(i))) ++i;
    *at = i;
    return BeginAt(i);
  }
  // Looks only at lines that start after a line feed at or past i, so the line holding i is not
  // found. The result is the offset of "BEGIN" itself, past any indent, or n() when there is none.
  size_t NextBeginLine(size_t i) const {
    for (; i < n(); ++i) {
      size_t at;
      if (At(i) == u'\n' && LineBegins(i + 1, &at)) return at;
    }
    return n();
  }
  size_t SkipSpace(size_t i) const {
    while (i < n() && IsSpace(At(i))) ++i;
    return i;
  }

  // Each branch moves i forward, so the loop ends.
  void File() {
    bool function = false, stray = false;
    size_t i = 0;
    while ((i = SkipSpace(i)) < n()) {
      if (BeginAt(i)) {
        function = true;
        // Taken before the call because Function pushes its entry at this index. Setting close
        // here covers each way out of Function: one past the "}", the next "BEGIN:", or the end of
        // the text.
        const size_t k = m_r.functions.size();
        i = Function(i);
        m_r.functions[k].close = static_cast<uint32_t>(i);
      } else if (At(i) == u'}') {
        ReportCharacter(i, kqscli::kMsgExcessClose, u'}');
        ++i;
      } else {
        // One fault stands for the whole stretch up to the next function: "stray\n  more\nBEGIN:
        // f" is told once, at offset 0.
        Report(i, kqscli::kMsgNoBegin);
        stray = true;
        i = NextBeginLine(i);
      }
    }
    // Reached with nothing but blanks and excess "}": a file holding just "}" gets this fault
    // besides the one for the brace. Stray text has already been told.
    if (!function && !stray) Report(0, kqscli::kMsgNoBegin);
  }

  bool BodyAt(size_t i) const { return At(i) == u'$' && At(i + 1) == u'{'; }

  // Reads the header, finds the body's opener and hands over to Body. A wrong or missing opener is
  // told and reading goes on where it can, so one bad header does not hide the functions after it.
  size_t Function(size_t begin) {
    size_t p = begin + 5;
    if (At(p) == u'：') ReportText(p, kqscli::kMsgIllegalChineseInName, s().substr(p, 1));
    ++p;
    size_t q = p;
    while (q < n() && At(q) != u'\n' && At(q) != u'{' && !BodyAt(q)) ++q;
    // Comments are blanks by now: one beside the name is trimmed away, one inside the name leaves
    // its blanks there.
    size_t nameStart = p, nameEnd = q;
    while (nameStart < nameEnd && IsSpace(At(nameStart))) ++nameStart;
    while (nameEnd > nameStart && IsSpace(At(nameEnd - 1))) --nameEnd;
    const std::u16string name = s().substr(nameStart, nameEnd - nameStart);
    kqscli::ScannedFunction f;
    f.begin = static_cast<uint32_t>(begin);
    f.nameStart = static_cast<uint32_t>(nameStart);
    f.nameEnd = static_cast<uint32_t>(nameEnd);
    // Pushed before any return, because File writes close into this entry even when no body is
    // found; open then keeps its default.
    m_r.functions.push_back(f);
    const size_t k = m_r.functions.size() - 1;
    if (name.empty()) {
      Report(begin, kqscli::kMsgEmptyFunctionName);
    } else {
      // Tells the first run of such characters and stops: "f（）" is told once with "（）", but "名（字）"
      // with "（" alone.
      for (size_t j = 0; j < name.size(); ++j) {
        if (!IsFullWidthPunctuation(name[j])) continue;
        size_t e = j;
        while (e < name.size() && IsFullWidthPunctuation(name[e])) ++e;
        ReportText(nameStart + j, kqscli::kMsgIllegalChineseInName, name.substr(j, e - j));
        break;
      }
      for (size_t j = 0; j < name.size(); ++j) {
        if (!IsCallBreaking(name[j])) continue;
        ReportText(nameStart + j, kqscli::kMsgBadNameChar, name);
        m_r.faults.back().hasCharacter = true;
        m_r.faults.back().character = name[j];
        break;
      }
      // A repeated function is told but still read, and its statements are kept under the same
      // name. Empty names do not enter the set, so two nameless functions are not duplicates.
      if (!m_names.insert(name).second) Report(begin, kqscli::kMsgDuplicateFunction);
    }
    m_function = name;

    // A bare "{" is told and then read as the opener. It is one character long, hence q + 1 here
    // and open + 2 for "${".
    if (At(q) == u'{') {
      Report(q, kqscli::kMsgBodyNotOpened);
      m_r.functions[k].open = static_cast<uint32_t>(q);
      return Body(q, q + 1);
    }
    size_t open = q;
    if (!BodyAt(q)) {
      open = SkipSpace(q);
      // The offset returned may be that of the next "BEGIN:", which File then reads as a function
      // of its own.
      if (open >= n() || BeginAt(open)) {
        Report(begin, kqscli::kMsgNoBody);
        return open;
      }
      if (At(open) == u'{') {
        Report(open, kqscli::kMsgBodyNotOpened);
        m_r.functions[k].open = static_cast<uint32_t>(open);
        return Body(open, open + 1);
      }
      if (!BodyAt(open)) {
        // Bounds the search, so that a function without a body does not take the body of the next
        // one.
        const size_t next = NextBeginLine(open);
        size_t found = open;
        while (found + 1 < next && !BodyAt(found)) ++found;
        // An opener takes two characters, and both must stand before next.
        if (found + 1 >= next) {
          Report(begin, kqscli::kMsgNoBody);
          return next;
        }
        // The fault is at the first character of the junk, while the body starts at the "${" found
        // after it.
        Report(open, kqscli::kMsgBodyNotOpened);
        open = found;
      }
    }
    m_r.functions[k].open = static_cast<uint32_t>(open);
    return Body(open, open + 2);
  }

  // The statements of a body from i, just after its opener at open.
  size_t Body(size_t open, size_t i) {
    // The statement fields below mean something only while m_in is true; they are set anew at each
    // statement's first character.
    m_in = false;
    bool inString = false;
    size_t stringStart = 0;
    for (; i < n(); ++i) {
      const char16_t c = At(i);
      if (inString) {
        if (c == u'"') {
          inString = false;
          continue;
        }
        // Brackets and semicolons in a string constant are passed over. At a line feed the
        // constant is told as unclosed, and control falls through to the line feed handling below,
        // which may end the statement.
        if (c != u'\n') continue;
        ReportCharacter(stringStart, kqscli::kMsgUnclosed, u'"');
        m_faulty = m_stringFault = true;
        inString = false;
      }
      if (c == u'\n') {
        // An open brace carries a statement over lines, an open parenthesis does not: "a(b" ends
        // here and End tells its parenthesis.
        if (m_in && m_braces == 0) End(i);
        size_t at;
        // A "BEGIN:" line ends the body even inside open braces, so a missing "}" costs one
        // function and not the rest of the file. The statement is ended first, so that its own
        // faults come before the body's.
        if (LineBegins(i + 1, &at)) {
          if (m_in) End(i);
          Report(open, kqscli::kMsgBodyUnclosed);
          return at;
        }
        continue;
      }
      if (IsSpace(c)) continue;
      if (!m_in) {
        // Checked before a statement is opened, so that a closing brace after blanks does not make
        // an empty statement.
        if (c == u'}') return i + 1;
        m_in = true;
        m_faulty = m_stringFault = false;
        m_start = i;
        m_parens = m_braces = 0;
      }
      switch (c) {
        case u'"':
          inString = true;
          stringStart = i;
          break;
        case u'(':
          // Remembers the outermost parenthesis still open: for "((a)" that is offset 0, for
          // "(a)(b" offset 3.
          if (m_parens++ == 0) m_parenAt = i;
          break;
        case u')':
          // The count is unsigned and would wrap if it were lowered here, so the fault is told at
          // once and the count stays 0.
          if (m_parens == 0) {
            ReportCharacter(i, kqscli::kMsgExcessClose, u')');
            m_faulty = true;
          } else {
            --m_parens;
          }
          break;
        case u'{':
          if (m_braces++ == 0) m_braceAt = i;
          break;
        case u'}':
          // No brace of the statement is open, so this one closes the body and also ends the
          // statement before it, as in "${x.a}".
          if (m_braces == 0) {
            End(i);
            return i + 1;
          }
          --m_braces;
          break;
        case u';':
          // The semicolon belongs to the statement, so "a ; b ;" gives "a ;" and "b ;". Inside
          // brackets it ends nothing.
          if (m_parens == 0 && m_braces == 0) End(i + 1);
          break;
        default:
          break;
      }
    }
    // The text ended inside a string constant, with no line feed to tell it in the loop.
    if (inString) {
      ReportCharacter(stringStart, kqscli::kMsgUnclosed, u'"');
      m_faulty = m_stringFault = true;
    }
    if (m_in) End(n());
    Report(open, kqscli::kMsgBodyUnclosed);
    return n();
  }

  // Keeps the statement, or drops it when it has a fault. A dropped one does not raise the count
  // that Report takes its sequence from.
  void End(size_t end) {
    m_in = false;
    bool faulty = m_faulty;
    // An unclosed constant swallowed the rest of its line, closers included, so the bracket counts
    // mean nothing: for a("b only the quote is told.
    if (m_stringFault) m_parens = m_braces = 0;
    if (m_braces > 0) {
      Report(m_braceAt, kqscli::kMsgUnclosedBrace);
      faulty = true;
    }
    if (m_parens > 0) {
      Report(m_parenAt, kqscli::kMsgUnclosedParen);
      faulty = true;
    }
    if (faulty) return;
    while (end > m_start && IsSpace(At(end - 1))) --end;
    // m_start was set at a character that is no blank, so only the end needed trimming.
    m_r.statements.push_back({m_start, end, m_function});
  }

  bool m_findSuppressions;
  ModelResult m_r;
  std::set<std::u16string> m_names;
  std::u16string m_function;
  bool m_in = false, m_faulty = false, m_stringFault = false;
  // m_parenAt and m_braceAt hold only while their counts are above 0.
  size_t m_start = 0, m_parens = 0, m_braces = 0, m_parenAt = 0, m_braceAt = 0;
};

// The statements the scanner hands on, kept.
class Collect : public kqscli::IStatementSink {
 public:
  void Statements(kqscli::StatementBatch& batch, size_t first) override {
    // first is the batch's index in the whole file, so it must equal the number of statements
    // collected so far.
    if (first != all.size()) ordered = false;
    // A batch's names are its own: the earlier batches' stay alive in all,
    // so that a buffer shared with one of them shows by its address.
    for (const auto& [index, name] : batch.functions) {
      if (!name.IsEmpty() && earlierNames.count(name.GetString()) != 0) sharedNames = true;
    }
    size_t run = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
      kqscli::ScannedStatement& s = all.emplace_back();
      // Assigns the shape part alone; the function's name is filled in on the next line.
      static_cast<kqscli::StatementShape&>(s) = batch.statements[i];
      s.function = batch.FunctionOf(i, &run);
    }
    // Added after the check above, so names sharing a buffer within one batch raise no flag.
    for (const auto& [index, name] : batch.functions) earlierNames.insert(name.GetString());
  }
  std::vector<kqscli::ScannedStatement> all;
  std::set<const char16_t*> earlierNames;
  bool ordered = true;
  bool sharedNames = false;
};

std::string Utf8(std::u16string_view text) { return CString(text).ToUtf8(); }

}  // namespace

ModelResult ModelScan(const std::u16string& text, bool findSuppressions) { return Model(text, findSuppressions).Run(); }

// The blanked text is compared first, since offsets mean little if it differs, and counts come
// before elements, so that the loops index both sides within bounds.
std::string CompareWithModel(const std::u16string& text, kqscli::ColumnUnit unit, bool findSuppressions) {
  const ModelResult model = ModelScan(text, findSuppressions);
  // The scanner blanks this copy in place; text stays as it was for working out positions.
  std::u16string code = text;
  kqscli::CFileScanner scanner;
  kqscli::ScannedFile file;
  file.outline = true;
  Collect sink;
  kqscli::ScanSettings settings;
  settings.unit = unit;
  settings.findSuppressions = findSuppressions;
  scanner.Scan(code.data(), code.size(), file, sink, settings);
  std::ostringstream out;
  // Returns all that out holds, so details are written to out before the call. SIZE_MAX stands for
  // no index.
  auto differ = [&](const char* what, size_t index) {
    out << what << " differs";
    if (index != SIZE_MAX) out << " at index " << index;
    return out.str();
  };
  if (code != model.code) {
    size_t k = 0;
    while (k < code.size() && k < model.code.size() && code[k] == model.code[k]) ++k;
    return differ("blanked text", k);
  }
  if (!sink.ordered) return differ("batch order", SIZE_MAX);
  if (sink.sharedNames) return differ("batches' own names", SIZE_MAX);
  if (sink.all.size() != model.statements.size() || file.statements != model.statements.size()) {
    out << "statements: scanner " << sink.all.size() << ", model " << model.statements.size() << "; ";
    return differ("statement count", SIZE_MAX);
  }
  // Statement positions, placed by the cursor the pool uses.
  kqscli::TextCursor cursor, foundCursor;
  for (size_t k = 0; k < sink.all.size(); ++k) {
    const kqscli::ScannedStatement& s = sink.all[k];
    const ModelStatement& m = model.statements[k];
    if (s.start != m.start || s.end != m.end || s.function.View() != std::u16string_view(m.function)) {
      out << "scanner [" << s.start << ", " << s.end << ") " << Utf8(s.function.View()) << ", model [" << m.start
          << ", " << m.end << ") " << Utf8(m.function) << "; ";
      return differ("statement", k);
    }
    // Placed by the pass itself, and by the cursor that faults are placed by.
    kqscli::MoveCursor(file, code, s.start, cursor);
    uint32_t line = 0, column = 0;
    // Placed on the original text: the blanked one has a space for each UTF-16 unit of a comment,
    // so a surrogate pair there would count as two characters.
    kqscli::TextPosition(text, m.start, unit, &line, &column);
    // The scanner's lines count from 0 and TextPosition's from 1; columns are compared as they
    // are.
    if (s.line + 1 != line || s.column != column || cursor.line + 1 != line || cursor.column != column) {
      out << "scanner " << s.line + 1 << ":" << s.column << " (cursor " << cursor.line + 1 << ":" << cursor.column
          << "), model " << line << ":" << column << "; ";
      return differ("statement position", k);
    }
    // What the checker is told of its text: a line break in it is told
    // (it may be told of one that trimming took away), and the first "/*".
    const std::u16string_view body = std::u16string_view(model.code).substr(m.start, m.end - m.start);
    const bool breaks = body.find_first_of(u"\r\n") != std::u16string_view::npos;
    const size_t mark = body.find(u"/*");
    const uint32_t commentMark = mark == std::u16string_view::npos ? 0 : static_cast<uint32_t>(mark + 1);
    // The shape found again from the text, where a statement is kept
    // without it, is the same (its line breaks told exactly).
    const kqscli::StatementShape found = kqscli::FoundShape(file, code, s.start, s.end, foundCursor);
    if (found.line != s.line || found.column != s.column || found.commentMark != s.commentMark ||
        found.multiline != breaks) {
      return differ("statement shape found again", k);
    }
    // A statement told to hold no "(" outside string constants holds no
    // call (the warnings about calls pass it over).
    std::vector<kqscli::CallSite> calls;
    kqscli::FindCalls(model.code, m.start, m.end, &calls);
    // Checked one way: a statement flagged with a parenthesis need not hold a call.
    if (!s.paren && !calls.empty()) return differ("statement told to hold no call", k);
    if (s.paren && !found.paren) return differ("statement shape found again, its parenthesis", k);
    if ((breaks && !s.multiline) || s.commentMark != commentMark) {
      out << "multiline " << s.multiline << " (model " << breaks << "), comment mark " << s.commentMark << " (model "
          << commentMark << "); ";
      return differ("statement shape", k);
    }
  }
  // Faults: in report order first, then placed.
  if (file.faultsLeftOut != 0 || file.structural.size() != model.faults.size()) {
    out << "faults: scanner " << file.structural.size() << " (+" << file.faultsLeftOut << " left out), model "
        << model.faults.size() << "; ";
    return differ("fault count", SIZE_MAX);
  }
  std::vector<ModelFault> sorted = model.faults;
  // The model meets faults out of offset order: NULs and comments come from earlier passes, and an
  // unclosed body is told at its opener after the faults inside it. The stable sort keeps report
  // order where offset and sequence are both equal.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ModelFault& a, const ModelFault& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.sequence < b.sequence;
  });
  kqscli::PlaceFaults(file, code);
  for (size_t k = 0; k < sorted.size(); ++k) {
    const kqscli::StructuralFault& f = file.structural[k];
    const ModelFault& m = sorted[k];
    std::u16string_view ftext;
    if (f.args & kqscli::StructuralFault::kHasText) {
      // The length is stored ahead of the text in two 16-bit units, high half first: 1 and 4464
      // make 70000. It is widened before the shift so that a large high half cannot overflow int.
      const size_t length = size_t{file.faultTexts[f.textStart]} << 16 | file.faultTexts[f.textStart + 1];
      ftext = std::u16string_view(file.faultTexts).substr(f.textStart + 2, length);
    }
    uint32_t line = 0, column = 0;
    kqscli::TextPosition(text, m.offset, unit, &line, &column);
    // The character is compared only where the model has one.
    const bool same = f.offset == m.offset && f.sequence == m.sequence && f.message == m.message &&
                      ((f.args & kqscli::StructuralFault::kHasText) != 0) == m.hasText && ftext == m.text &&
                      ((f.args & kqscli::StructuralFault::kHasCharacter) != 0) == m.hasCharacter &&
                      (!m.hasCharacter || f.character == m.character) && f.line == line && f.column == column;
    if (!same) {
      out << "scanner " << Utf8(kqscli::kAllMessages[static_cast<size_t>(f.message)].text) << " @" << f.offset << " "
          << f.line << ":" << f.column << " seq " << f.sequence << ", model "
          << Utf8(kqscli::kAllMessages[static_cast<size_t>(m.message)].text) << " @" << m.offset << " " << line << ":"
          << column << " seq " << m.sequence << "; ";
      return differ("fault", k);
    }
  }
  if (file.fileSuppressions.size() != model.fileSuppressions.size())
    return differ("whole-file suppression count", SIZE_MAX);
  for (size_t k = 0; k < model.fileSuppressions.size(); ++k) {
    if (file.fileSuppressions[k].offset != model.fileSuppressions[k].offset ||
        file.fileSuppressions[k].rules != model.fileSuppressions[k].rules)
      return differ("whole-file suppression", k);
  }
  if (file.suppressions.size() != model.suppressions.size()) return differ("suppression count", SIZE_MAX);
  for (size_t k = 0; k < model.suppressions.size(); ++k) {
    if (file.suppressions[k].offset != model.suppressions[k].offset ||
        file.suppressions[k].line != model.suppressions[k].line)
      return differ("suppression", k);
  }
  if (file.functions.size() != model.functions.size()) return differ("function count", SIZE_MAX);
  for (size_t k = 0; k < model.functions.size(); ++k) {
    // A function without a body keeps the default open in the model, so the scanner must leave it
    // so too.
    const kqscli::ScannedFunction &a = file.functions[k], &b = model.functions[k];
    if (a.begin != b.begin || a.nameStart != b.nameStart || a.nameEnd != b.nameEnd || a.open != b.open ||
        a.close != b.close) {
      out << "scanner " << a.begin << " " << a.nameStart << "-" << a.nameEnd << " " << a.open << " " << a.close
          << ", model " << b.begin << " " << b.nameStart << "-" << b.nameEnd << " " << b.open << " " << b.close << "; ";
      return differ("function", k);
    }
  }
  if (file.comments != model.comments) return differ("comments", SIZE_MAX);
  if (file.lineStarts != model.lineStarts) return differ("line starts", SIZE_MAX);
  return "";
}

// Place p lies between characters p - 1 and p, so each round first takes in character p - 1, and
// the loop runs to text.size() inclusive.
std::string ComparePlacesWithModel(const std::u16string& text) {
  const ModelResult model = ModelScan(text, false);
  bool unclosed = false;
  // Tells whether the last comment runs to the end of the text because it was left open.
  for (const ModelFault& f : model.faults) unclosed = unclosed || f.message == kqscli::kMsgUnclosedComment.id;
  const std::string utf8 = CString(text).ToUtf8();
  kqscli::CCodeCursor<char16_t> units(text);
  kqscli::CCodeCursor<char> bytes(utf8);
  size_t comment = 0, byte = 0;
  bool quoted = false;
  for (size_t p = 0; p <= text.size(); ++p) {
    if (p > 0) {
      const char16_t before = model.code[p - 1];
      // Read from the blanked text, where quotes in comments are gone and a lone carriage return
      // is already a line feed.
      quoted = before == u'\n' ? false : before == u'"' ? !quoted : quoted;
      // A surrogate pair is one sequence of four bytes; a lone half, of three.
      const char16_t unit = text[p - 1];
      const bool high = unit >= 0xD800 && unit < 0xDC00 && p < text.size() && textscan::IsLowSurrogate(text[p]);
      const bool low = textscan::IsLowSurrogate(unit) && p > 1 && text[p - 2] >= 0xD800 && text[p - 2] < 0xDC00;
      // The whole pair is counted at its high half and nothing at its low half; "中" adds 3.
      byte += high ? 4 : low ? 0 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;  // a lone half becomes U+FFFD
    }
    // A comment is over once p reaches its end. One left open is kept, since the place at the end
    // of the text is still inside it.
    while (comment < model.comments.size() && model.comments[comment].second <= p &&
           !(unclosed && comment + 1 == model.comments.size()))
      ++comment;
    // The place between "/" and "*" is still outside: a comment (2, 9) holds places 4 to 8.
    const bool inComment = comment < model.comments.size() && model.comments[comment].first + 2 <= p;
    const kqscli::CodePlace place = units.At(p);
    if (place.InComment() != inComment || place.quoted != (quoted && !inComment)) {
      std::ostringstream out;
      out << "offset " << p << ": depth " << place.depth << ", quoted " << place.quoted << " (model: "
          << (inComment ? "in a comment"
              : quoted  ? "in a string constant"
                        : "in code")
          << ")";
      return out.str();
    }
    // No UTF-8 offset stands between the halves of a surrogate pair, which
    // are one sequence there.
    if (p < text.size() && textscan::IsLowSurrogate(text[p]) && p > 0 && text[p - 1] >= 0xD800 && text[p - 1] < 0xDC00)
      continue;
    // Held against the UTF-16 answer and not the model, which knows whether a place is in a
    // comment but not how deep.
    const kqscli::CodePlace same = bytes.At(byte);
    if (same.depth != place.depth || same.quoted != place.quoted) {
      std::ostringstream out;
      out << "offset " << p << " (byte " << byte << "): depth " << same.depth << ", quoted " << same.quoted
          << " in UTF-8, depth " << place.depth << ", quoted " << place.quoted << " in UTF-16";
      return out.str();
    }
  }
  return "";
}

}  // namespace kqsmodel
