// Checks one decoded script file on the calling thread: the structural pass
// (cli/FileScanner.h), then every statement through the syntax checker,
// then the diagnostics in the order of their positions.
#pragma once

#include <string>
#include <vector>

#include "checker/SyntaxChecker.h"
#include "cli/Diagnostic.h"
#include "cli/FileScanner.h"
#include "cli/StatementCheck.h"

namespace kqscli {

class CFileChecker : private IStatementSink {
 public:
  static constexpr int kMaxStatementLength = CStatementCheck::kMaxStatementLength;

  // checker: filled with the function table; used for every statement.
  explicit CFileChecker(CSyntaxChecker& checker) : m_statements(checker) {}

  // Appends the file's diagnostics to out, in the order of their positions,
  // with line and column filled in. Blanks the comments of text in place.
  void Check(std::u16string& text, std::vector<Diagnostic>& out);

 private:
  void Statements(std::vector<ScannedStatement>& batch, size_t first) override;

  CFileScanner m_scanner;
  CStatementCheck m_statements;
  ScannedFile m_file;
  std::u16string_view m_code;
  std::vector<SequencedDiagnostic> m_faults;
};

}  // namespace kqscli
