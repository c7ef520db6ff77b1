// A file whose report was cut short (memory ran out while its diagnostics
// were written) is told as such in every output form, after what was
// written of it, and no form takes it for a clean check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/Report.h"
#include "tests/common/RandomTexts.h"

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

// Text output maps back to one name: a backslash in a name is escaped, so
// that the four characters \x1B and an ESC byte read apart, and characters
// that show nothing or reorder the text around them are escaped as
// controls are, in names and messages alike.
TEST(ReportTest, ShownTextMapsBackToOneName) {
  struct Case {
    const char* text;
    const char* shown;      // by Shown, for a message
    const char* shownName;  // by ShownName, for a file name
  };
  const Case cases[] = {
#ifdef _WIN32
      {"a\\x1B.kqs", "a\\x1B.kqs", "a/x1B.kqs"},
#else
      {"a\\x1B.kqs", "a\\x1B.kqs", "a\\\\x1B.kqs"},
#endif
      {"a\x1B.kqs", "a\\x1B.kqs", "a\\x1B.kqs"},
      // Right-to-left override, left-to-right isolate, zero-width space and
      // joiner, byte order mark, line separator, a tag character.
      {"x\u202Esqk.kqs", "x\\u202Esqk.kqs", "x\\u202Esqk.kqs"},
      {"\u2066a\u200Bb\u200D\uFEFF\u2028", "\\u2066a\\u200Bb\\u200D\\uFEFF\\u2028",
       "\\u2066a\\u200Bb\\u200D\\uFEFF\\u2028"},
      {"t\U000E0041.kqs", "t\\U000E0041.kqs", "t\\U000E0041.kqs"},
      {"\u00AD\u061C\u2060", "\\u00AD\\u061C\\u2060", "\\u00AD\\u061C\\u2060"},
      // Visible text beside them goes over as it is.
      {"中文\u00A0é\u2030\u2070\uFEFE\U0001F600", "中文\u00A0é\u2030\u2070\uFEFE\U0001F600",
       "中文\u00A0é\u2030\u2070\uFEFE\U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kqscli::Shown(c.text), c.shown) << c.text;
    EXPECT_EQ(kqscli::ShownName(c.text), c.shownName) << c.text;
  }
}

// A message is shown straight from its UTF-16 text, as its UTF-8 would be
// shown: the two agree on random texts of every kind of unit (controls, C1,
// invisible characters, CJK, pairs and lone surrogates).
TEST(ReportTest, ShownTextOfUtf16AsOfItsUtf8) {
  const char16_t kUnits[] = {u'a',   u'\\',  u'\x01', u'\x1B', 0x7F,   0x80,   0x9F,   0xA0,   0xAD,   0xE9,
                             0x61C,  0x7FF,  0x800,   0x200B,  0x202E, 0x2070, 0x3000, 0x4E2D, 0xD7FF, 0xD800,
                             0xDBFF, 0xDC00, 0xDFFF,  0xE000,  0xEFFF, 0xF000, 0xFEFF, 0xFFFA, 0xFFFD, 0xFFFF};
  for (const std::u16string& text : kqstest::RandomTexts(kUnits, 20000, 12345)) {
    EXPECT_EQ(kqscli::Shown(std::u16string_view(text)), kqscli::Shown(CString(text).ToUtf8()));
  }
}

// CJK text shows as itself: every character from U+3000 to U+EFFF, while
// a sequence of those lead bytes that is cut short, broken or a
// surrogate's is escaped a byte at a time.
TEST(ReportTest, ShownTextOfTheCjkRange) {
  std::string all;
  for (uint32_t c = 0x3000; c <= 0xEFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    all.push_back(static_cast<char>(0xE0 | (c >> 12)));
    all.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    all.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  EXPECT_EQ(kqscli::Shown(all), all);
  const std::pair<const char*, const char*> broken[] = {
      {"a\xE4\xB8", "a\\xE4\\xB8"},
      {"\xE4\xB8"
       "b",
       "\\xE4\\xB8b"},
      {"\xE4"
       "AB",
       "\\xE4AB"},
      {"\xE4\xB8\xC0", "\\xE4\\xB8\\xC0"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xEE\x80", "\\xEE\\x80"},
  };
  for (const auto& [text, shown] : broken) EXPECT_EQ(kqscli::Shown(text), shown) << shown;
}

}  // namespace
