// The three output forms of a run: text for terminals and editors' quickfix
// lists, JSON for tools, SARIF 2.1.0 for code-scanning services. The
// threads that find a file's diagnostics format them (FormatDiagnostic, on
// any thread); the writer is handed the files in their fixed order, one at a
// time, each as its start, its formatted diagnostics in pieces and its end,
// and writes each piece as it comes. It keeps no file contents.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/Decoding.h"
#include "script/Diagnostic.h"
#include "script/Rules.h"
#include "script/Version.h"
#include "workspace/Config.h"

namespace kqscli {

struct FileOutcome {
  enum Status { kChecked, kUnreadable, kNotChecked };
  std::string path;  // as the user named it or as found in a directory
  Status status = kChecked;
  Encoding encoding = Encoding::kUtf8;
  InputError error;        // kUnreadable, kNotChecked
  size_t diagnostics = 0;  // how many; known at the file's end
  size_t warnings = 0;     // of them, of the rules of severity warning
  // Checked, but its report lacks diagnostics: memory ran out while they
  // were written. Known at the file's end.
  bool cutShort = false;
  // Checked, but structural faults beyond what a file may hold were
  // counted, not kept: how many.
  size_t faultsNotListed = 0;
  // Why the report lacks diagnostics; empty when it is whole.
  CString Shortfall() const;
};

// A fault that keeps files from being checked: a refused table, or none
// found. path is the table file's, empty when there is none.
struct RunProblem {
  std::string path;
  int line = 0;
  CString message;
};

struct RunSummary {
  long long files = 0;
  long long filesWithErrors = 0;
  long long errors = 0;
  long long filesWithWarnings = 0;
  long long warnings = 0;                     // diagnostics of the rules of severity warning, not counted in errors
  long long inputErrors = 0;                  // files that could not be read
  long long notChecked = 0;                   // files without a usable function table
  long long baselined = 0;                    // diagnostics the baseline covered, not counted in errors
  std::array<long long, kRuleCount> rules{};  // the diagnostics reported of each rule, by its place in kAllRules
};

struct ReportStyle {
  bool colourOut = false;  // escape sequences on standard output
  bool colourErr = false;  // and on standard error
  bool quiet = false;
  ColumnUnit columnUnit = ColumnUnit::kChar;  // what the diagnostics' columns count
  bool statistics = false;                    // the counts of each rule after the report
  bool verbose = false;                       // text: every file checked named, the clean ones too
};

class IReportWriter {
 public:
  virtual ~IReportWriter() = default;
  virtual void Begin(const std::vector<RunProblem>& problems) = 0;
  // What stands for path in each of its file's diagnostics, made once per
  // file. Safe on any thread.
  virtual std::string FilePart(const std::string& path) const = 0;
  // Appends d, a diagnostic of the file whose part is filePart, to out as
  // the report shows it, with the separator that goes before every
  // diagnostic but the first. Safe on any thread.
  virtual void FormatDiagnostic(std::string& out, const std::string& filePart, const Diagnostic& d) const = 0;
  // A file's report: FileBegin, then Diagnostics with whole diagnostics as
  // FormatDiagnostic gave them, in order, then FileEnd.
  virtual void FileBegin(const FileOutcome& file) = 0;
  virtual void Diagnostics(std::string_view formatted) = 0;
  virtual void FileEnd(const FileOutcome& file) = 0;
  virtual void End(const RunSummary& summary) = 0;
};

std::unique_ptr<IReportWriter> MakeReportWriter(ReportFormat format, const ReportStyle& style, FILE* out, FILE* err);

// --statistics in text: a line per rule with diagnostics, most frequent
// first: its count, its id and its summary.
std::string StatisticsText(const RunSummary& summary);

// errno of the first write of a report that failed, 0 if none did.
int ReportWriteError();

// UTF-8 text made safe for a terminal and one line: each control character
// (C0, DEL, C1) is written as an escape, "\x1B" or "\u009B", and so is each
// byte that is not part of valid UTF-8 ("\xFF") and each invisible or
// reordering format character ("\u202E", "\U000E0041").
std::string Shown(std::string_view text);
// The same of a UTF-16 text, as Shown of its UTF-8 (ToUtf8) gives it.
std::string Shown(std::u16string_view text);
// A file name as Shown gives it, with its backslashes escaped too ("\\"),
// so that the text maps back to exactly one name. On Windows, where a
// backslash is always a separator, it is shown as "/".
std::string ShownName(std::string_view path);

}  // namespace kqscli
