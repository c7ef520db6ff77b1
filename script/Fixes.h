// The safe fixes of a script file: for the faults whose mend is certain,
// the edits of its decoded text that mend them. A statement's fix is a
// small edit (a "?" dropped or added, a ";" dropped) that the checker is
// asked to accept: only an edit after which the statement passes, and the
// only one of its kind that does, is offered. A header's fix turns
// full-width punctuation into the ASCII one that the header means, where
// the file grammar then accepts the header and the name stays unique.
//
//   kqscli::CScriptFixer fixer(table);
//   std::vector<kqscli::TextEdit> edits;
//   fixer.Fixes(text, report.diagnostics, &edits);
//   std::u16string fixed = kqscli::ApplyEdits(text, edits);
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/Diagnostic.h"
#include "script/TableLoader.h"

namespace kqscli {

// Replaces [start, end) of the decoded text (UTF-16 units) by text.
struct TextEdit {
  size_t start = 0;
  size_t end = 0;
  std::u16string text;
  const char* rule = "";  // of the diagnostic it mends
  size_t diagnostic = 0;  // the offset of that diagnostic
};

class CScriptFixer {
 public:
  // table must outlive the fixer; it is the one the diagnostics came from.
  explicit CScriptFixer(const FunctionTable& table);
  ~CScriptFixer();
  CScriptFixer(const CScriptFixer&) = delete;
  CScriptFixer& operator=(const CScriptFixer&) = delete;

  // The edits that mend those of diagnostics (as CScriptCheck reported them
  // for text) whose mend is certain, in the order of their starts, none
  // overlapping another.
  void Fixes(std::u16string_view text, const std::vector<Diagnostic>& diagnostics, std::vector<TextEdit>* edits);

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

// text with the edits (in order, not overlapping) made.
std::u16string ApplyEdits(std::u16string_view text, const std::vector<TextEdit>& edits);

}  // namespace kqscli
