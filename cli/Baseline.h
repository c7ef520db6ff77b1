// A baseline: the diagnostics a tree had when kqscheck was adopted, so that
// a run reports and fails only on the ones that are new.
//
// An entry is keyed by the file, the message and the text the diagnostic
// is about: for a statement's diagnostic the statement, for a structural
// fault the line it stands on, each with comments and runs of blanks as
// one blank, trimmed (a long one cut, with a hash of the whole). No line number: lines inserted above an old fault
// leave its entry matching. Entries are counted: two equal entries cover
// two equal diagnostics, a third is new.
//
// The file is UTF-8 text: the line "kqscheck baseline 1", then one line per
// diagnostic, in the order of the report:
//   PATH <tab> MESSAGE <tab> TEXT
// with a backslash, tab, line feed and carriage return in a field written
// as \\, \t, \n and \r. A path's bytes are written as they are. A
// carriage return before a line's end is ignored, so that a file whose line
// ends a checkout changed still reads.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/CString.h"

namespace kqscli {

// The header line, without its line end.
inline constexpr char kBaselineHeader[] = "kqscheck baseline 1";

// The statement or line a diagnostic is about, as its key holds it: runs of
// blanks (and the comments, blanks by now) as one blank, trimmed, escaped.
// Beyond kBaselineTextLimit characters it is cut there and followed by "…"
// and a hash of the whole, so that a key stays short whatever the text:
// keys of the faults of a long line cost no more than the line.
inline constexpr size_t kBaselineTextLimit = 200;
std::string BaselineText(std::u16string_view text);

// Appends the key of a diagnostic (its entry's line, without the line end)
// to out: path as shown to the user, the message, and text, what
// BaselineText made of the statement or line it is about.
void AppendBaselineKey(std::string& out, std::string_view path, const CString& message, std::string_view text);

// A run's baseline: the entries read from a file to cover diagnostics, or
// a file that every diagnostic is written to. Asked by one thread at a time,
// in the order of the report.
class CBaseline {
 public:
  // Reads a baseline file's bytes. On a fault returns false with the line
  // (from 1) and what is wrong.
  bool Read(std::string_view bytes, int* faultLine, CString* fault);

  // Writes every diagnostic asked about to out, after the header.
  void WriteTo(std::ostream& out);

  // Whether the baseline covers a diagnostic with this key; a covered one
  // uses up its entry. When writing, records the key and answers false.
  bool Covers(std::string_view key);

  // Diagnostics covered so far.
  long long Covered() const { return m_covered; }

 private:
  std::unordered_map<std::string, long long> m_entries;  // key -> entries left
  std::ostream* m_out = nullptr;
  std::string m_line;
  long long m_covered = 0;
};

}  // namespace kqscli
