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
// The file is UTF-8 text: the line "kqscheck baseline 2", then one line per
// diagnostic, in the order of the report:
//   PATH <tab> MESSAGE <tab> TEXT
// with a backslash, tab, line feed and carriage return in a field written
// as \\, \t, \n and \r. PATH is the file's path relative to the project's
// root (the folder of its kqscheck.toml, else the baseline's own), with '/'
// between folders on every system, so that any spelling of the file on the
// command line matches; its bytes are written as they are. A file of the
// first version ("kqscheck baseline 1") has the paths as they were typed,
// which its reader makes relative to the root as they are read. A carriage
// return before a line's end is ignored, so that a file whose line ends a
// checkout changed still reads.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/CString.h"

namespace kqscli {

// The header line, without its line end, and that of the first version.
inline constexpr char kBaselineHeader[] = "kqscheck baseline 2";
inline constexpr char kBaselineHeaderTyped[] = "kqscheck baseline 1";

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
// A path as an entry's first field holds it, escaped.
std::string BaselinePathField(std::string_view path);

void AppendBaselineKey(std::string& out, std::string_view path, const CString& message, std::string_view text);

// A run's baseline: the entries read from a file to cover diagnostics, or
// a file that every diagnostic is written to. Asked by one thread at a time,
// in the order of the report.
class CBaseline {
 public:
  // Reads a baseline file's bytes. The paths of a file of the first
  // version are given to rooted, which answers the path to key them on. On
  // a fault returns false with the line (from 1) and what is wrong.
  using PathMap = std::function<std::string(const std::string& typed)>;
  bool Read(std::string_view bytes, const PathMap& rooted, int* faultLine, CString* fault);

  // Writes every diagnostic asked about to out, after the header.
  void WriteTo(std::ostream& out);

  // Whether the baseline covers a diagnostic with this key; a covered one
  // uses up its entry. When writing, records the key and answers false.
  bool Covers(std::string_view key);

  // Diagnostics covered so far.
  long long Covered() const { return m_covered; }
  // The stale entries: those of the files of a run (runPaths: their path
  // fields, as BaselinePathField gives them) that covered nothing, their
  // diagnostics gone. Entries of other files are none of them.
  long long Stale(const std::unordered_set<std::string>& runPaths) const;
  // Writes the baseline read without its stale entries, in the order read.
  void WriteUsed(std::ostream& out, const std::unordered_set<std::string>& runPaths) const;

 private:
  std::unordered_map<std::string, long long> m_entries;  // key -> entries left
  std::vector<std::string> m_order;                      // each key as often as read, in order

  // Gives each entry that is not stale to keep, in order; answers the
  // number of stale ones.
  long long Kept(const std::unordered_set<std::string>& runPaths,
                 const std::function<void(const std::string&)>& keep) const;
  std::ostream* m_out = nullptr;
  std::string m_line;
  long long m_covered = 0;
};

}  // namespace kqscli
