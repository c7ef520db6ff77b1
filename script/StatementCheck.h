// Checks the statements the file scanner hands on, one at a time, through
// one syntax checker. One per thread: the checker and the buffer are its
// own, the text it reads is shared and not changed while it reads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checker/SyntaxChecker.h"
#include "script/Calls.h"
#include "script/FileScanner.h"
#include "script/Messages.h"
#include "script/Notes.h"
#include "script/Rules.h"
#include "script/TableLoader.h"

namespace kqscli {

// A call in an accepted statement that may draw a warning: its name,
// [start, end) in UTF-16 units of the text, and whether it calls a script
// function (undefined-function, a fault only where no function of the
// checked files answers it: Defines in script/Calls.h) or a plain name that
// the table lacks (unknown-name).
struct WarnedCall {
  uint32_t start = 0;
  uint32_t end = 0;
  bool script = false;
};

class CStatementCheck {
 public:
  // Statements longer than this are reported, not handed to the checker.
  static constexpr int kMaxStatementLength = 65536;

  // checker: filled with the function table; used for every statement.
  // With table (the one it was filled with), a refused statement's
  // diagnostic gets its notes.
  explicit CStatementCheck(CSyntaxChecker& checker, const FunctionTable* table = nullptr)
      : m_checker(checker), m_table(table), m_notes(table ? std::make_unique<CNoteMaker>(*table) : nullptr) {}

  // The function that the statements checked next belong to.
  void SetFunction(const CString& function) {
    if (m_checker.m_strCurFunction != function) m_checker.m_strCurFunction = function;
  }

  // Checks one statement of code (the file with comments blanked) of the
  // function set; on a fault fills out (offset, rule, message) and returns
  // true.
  bool Check(std::u16string_view code, const StatementShape& statement, Diagnostic* out);
  // The same for a statement kept with its function.
  bool Check(std::u16string_view code, const ScannedStatement& statement, Diagnostic* out) {
    SetFunction(statement.function);
    return Check(code, static_cast<const StatementShape&>(statement), out);
  }

  // The calls in statement, one the checker accepted, that may draw
  // warnings, appended to out in order (a check without a table finds no
  // name that it lacks).
  void WarnedCalls(std::u16string_view code, const StatementShape& statement, std::vector<WarnedCall>* out);
  // The warning about a call of name that WarnedCalls found: its rule,
  // message and, for a name the table lacks, the table's nearest name as a
  // note. Its place is the caller's to set.
  void CallWarning(std::u16string_view name, bool script, Diagnostic* out);

  // Checks a batch; the faults go to out with the statement sequence of
  // their index (first for the batch's first statement).
  void CheckBatch(std::u16string_view code, const StatementBatch& batch, size_t first,
                  std::vector<SequencedDiagnostic>& out);

  // Leaves the checker's per-statement fields empty.
  void Reset();

 private:
  void Refused(std::u16string_view code, size_t start, size_t end, Diagnostic* out);
  CString ShortText(std::u16string_view code, size_t start, size_t end) const;

  CSyntaxChecker& m_checker;
  const FunctionTable* m_table;
  std::unique_ptr<CNoteMaker> m_notes;
  CStatementRules m_rules;
  CString m_text;  // the statement handed to the checker; its buffer serves the next one
  CString m_key;   // a called name looked up in the table; its buffer serves the next one
  std::vector<CallSite> m_calls;
};

}  // namespace kqscli
