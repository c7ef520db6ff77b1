// A file whose report was cut short (memory ran out while its diagnostics
// were written) is told as such in every output form, after what was
// written of it, and no form takes it for a clean check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/Report.h"

namespace {

using kqscli::FileOutcome;
using kqscli::ReportFormat;

std::string ReadBack(FILE* file) {
  std::string text;
  rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  return text;
}

// The output and error streams of a run over one checked file with one
// diagnostic, cut short or not.
std::pair<std::string, std::string> Report(ReportFormat format, bool cutShort) {
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  auto writer = kqscli::MakeReportWriter(format, kqscli::ReportStyle(), out, err);
  writer->Begin({});
  FileOutcome file;
  file.path = "a.kqs";
  writer->FileBegin(file);
  kqscli::Diagnostic d;
  d.line = 3;
  d.column = 1;
  d.rule = "statement";
  d.message = u"语句[x]未通过语法检查";
  std::string formatted;
  writer->FormatDiagnostic(formatted, writer->FilePart(file.path), d);
  writer->Diagnostics(formatted);
  file.diagnostics = 1;
  file.cutShort = cutShort;
  writer->FileEnd(file);
  kqscli::RunSummary summary;
  summary.files = 1;
  summary.filesWithErrors = 1;
  summary.errors = 1;
  summary.inputErrors = cutShort ? 1 : 0;
  writer->End(summary);
  writer.reset();
  return {ReadBack(out), ReadBack(err)};
}

TEST(ReportTest, ACutShortFileIsToldInEveryForm) {
  const std::string cut = "out of memory: the report of this file lacks some of its diagnostics";
  struct Case {
    ReportFormat format;
    const char* shownWhenCut;    // in the output, or the error stream for text
    const char* shownWhenWhole;  // in its place when the report is whole
  } cases[] = {
      {ReportFormat::kText, "a.kqs: error: out of memory", "a.kqs: 文件检查完毕"},
      {ReportFormat::kJson, "],\"error\":{\"message\":\"out of memory", "],\"result\":\"文件检查完毕\""},
      {ReportFormat::kSarif, "\"executionSuccessful\":false", "\"executionSuccessful\":true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const auto [out, err] = Report(c.format, true);
    const std::string& shown = c.format == ReportFormat::kText ? err : out;
    EXPECT_NE(shown.find(c.shownWhenCut), std::string::npos) << shown;
    EXPECT_NE(shown.find(cut), std::string::npos) << shown;
    EXPECT_EQ(out.find("文件检查完毕"), std::string::npos) << out;
    // What was written of it stays.
    EXPECT_NE(out.find("语句[x]未通过语法检查"), std::string::npos) << out;
    const auto [wholeOut, wholeErr] = Report(c.format, false);
    EXPECT_NE((wholeOut + wholeErr).find(c.shownWhenWhole), std::string::npos) << wholeOut << wholeErr;
    EXPECT_EQ((wholeOut + wholeErr).find(cut), std::string::npos);
  }
}

}  // namespace
