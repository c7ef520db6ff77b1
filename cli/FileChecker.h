// Checks one decoded script file: its structure of functions, bodies and
// statements, and every statement through the syntax checker.
//
// The file structure (cli/README.md has the grammar):
//   BEGIN: name
//   ${
//     statement
//     ...
//   }
// Block comments are removed first, respecting string constants, so that
// the checker never sees one: it would drop a comment together with all the
// text before it. Statements end at a ";" or a line end outside brackets and
// strings; a condition group "#{ ... }" runs on until its braces close.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "checker/SyntaxChecker.h"
#include "cli/Diagnostic.h"
#include "cli/Messages.h"

namespace kqscli {

class CFileChecker {
 public:
  // Statements longer than this are reported, not handed to the checker.
  static constexpr int kMaxStatementLength = 65536;

  // checker: filled with the function table; used for every statement.
  explicit CFileChecker(CSyntaxChecker& checker) : m_checker(checker) {}

  // Appends the file's diagnostics to out, in the order of their positions,
  // with line and column filled in.
  void Check(std::u16string_view text, std::vector<Diagnostic>& out);

 private:
  void BlankComments();
  void ScanFile();
  size_t ParseFunction(size_t begin);
  size_t ParseBody(size_t open, size_t i);
  void EndStatement(size_t end);
  void HandStatement(size_t start, size_t end);
  void ResolvePositions(size_t first);

  size_t SkipSpace(size_t i) const;
  bool IsBeginAt(size_t i) const;
  bool LineStartsWithBegin(size_t lineStart, size_t* at) const;
  size_t NextBeginLine(size_t i) const;
  CString ShortText(size_t start, size_t end) const;

  template <class... Args>
  void Report(size_t offset, const Message& message, const Args&... args) {
    Diagnostic d;
    d.offset = offset;
    d.rule = message.rule;
    d.message.Format(message.text, args...);
    m_out->push_back(std::move(d));
  }
  void ReportText(size_t offset, const char* rule, const CString& text);

  CSyntaxChecker& m_checker;
  std::u16string_view m_text;  // the file as decoded
  std::u16string m_code;       // the same with comments blanked out
  std::vector<size_t> m_lineStarts;
  std::vector<Diagnostic>* m_out = nullptr;
  std::unordered_set<std::u16string_view> m_names;

  // The statement being gathered.
  bool m_inStatement = false;
  bool m_statementFaulty = false;
  bool m_stringFault = false;  // an unclosed string constant
  size_t m_statementStart = 0;
  std::vector<size_t> m_openParens;
  std::vector<size_t> m_openBraces;
  std::u16string m_statementBuffer;
};

}  // namespace kqscli

namespace kqscli {
// Line and column (from 1, in characters) of a UTF-16 offset in text.
void TextPosition(std::u16string_view text, size_t offset, uint32_t* line, uint32_t* column);
}  // namespace kqscli
