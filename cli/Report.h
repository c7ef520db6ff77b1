// The three output forms of a run: text for terminals and editors' quickfix
// lists, JSON for tools, SARIF 2.1.0 for code-scanning services. A writer is
// handed the files in their fixed order, one at a time, and writes each as
// it comes; it keeps no file contents.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Decoding.h"
#include "cli/Diagnostic.h"

namespace kqscli {

struct FileOutcome {
  enum Status { kChecked, kUnreadable, kNotChecked };
  std::string path;  // as the user named it or as found in a directory
  Status status = kChecked;
  Encoding encoding = Encoding::kUtf8;
  InputError error;  // kUnreadable, kNotChecked
  std::vector<Diagnostic> diagnostics;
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
  long long inputErrors = 0;
};

struct ReportStyle {
  bool colourOut = false;  // escape sequences on standard output
  bool colourErr = false;  // and on standard error
  bool quiet = false;
};

class IReportWriter {
 public:
  virtual ~IReportWriter() = default;
  virtual void Begin(const std::vector<RunProblem>& problems) = 0;
  virtual void File(const FileOutcome& file) = 0;
  virtual void End(const RunSummary& summary) = 0;
};

enum class ReportFormat { kText, kJson, kSarif };

std::unique_ptr<IReportWriter> MakeReportWriter(ReportFormat format, const ReportStyle& style, FILE* out, FILE* err);

// The version shown by --version and in the machine-readable outputs.
extern const char kVersion[];

}  // namespace kqscli
