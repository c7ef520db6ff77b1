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
// diagnostic: whole, cut short by memory, or short of structural faults
// not kept.
std::pair<std::string, std::string> Report(ReportFormat format, bool cutShort, size_t notListed) {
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
  file.faultsNotListed = notListed;
  writer->FileEnd(file);
  kqscli::RunSummary summary;
  summary.files = 1;
  summary.filesWithErrors = 1;
  summary.errors = 1;
  summary.inputErrors = cutShort || notListed ? 1 : 0;
  writer->End(summary);
  writer.reset();
  return {ReadBack(out), ReadBack(err)};
}

TEST(ReportTest, AShortReportIsToldInEveryForm) {
  struct Case {
    ReportFormat format;
    const char* shownWhenShort;  // in the output, or the error stream for text
    const char* shownWhenWhole;  // in its place when the report is whole
  } cases[] = {
      {ReportFormat::kText, "a.kqs: error: ", "a.kqs: 文件检查完毕"},
      {ReportFormat::kJson, "],\"error\":{\"message\":\"", "],\"result\":\"文件检查完毕\""},
      {ReportFormat::kSarif, "\"executionSuccessful\":false", "\"executionSuccessful\":true"},
  };
  struct Shortfall {
    bool cutShort;
    size_t notListed;
    const char* why;
  } shortfalls[] = {
      {true, 0, "out of memory: the report of this file lacks some of its diagnostics"},
      {false, 7, "too many structural faults: the report of this file lacks 7 of them"},
  };
  for (const Case& c : cases) {
    for (const Shortfall& s : shortfalls) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " " + s.why);
      const auto [out, err] = Report(c.format, s.cutShort, s.notListed);
      const std::string& shown = c.format == ReportFormat::kText ? err : out;
      EXPECT_NE(shown.find(c.shownWhenShort), std::string::npos) << shown;
      EXPECT_NE(shown.find(s.why), std::string::npos) << shown;
      EXPECT_EQ(out.find("文件检查完毕"), std::string::npos) << out;
      // What was written of it stays.
      EXPECT_NE(out.find("语句[x]未通过语法检查"), std::string::npos) << out;
    }
    const auto [wholeOut, wholeErr] = Report(c.format, false, 0);
    EXPECT_NE((wholeOut + wholeErr).find(c.shownWhenWhole), std::string::npos) << wholeOut << wholeErr;
    EXPECT_EQ((wholeOut + wholeErr).find("the report of this file lacks"), std::string::npos);
  }
}

}  // namespace
