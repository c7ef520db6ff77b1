// Suppression comments: the forms that count, and the line each one
// silences as the file scanner finds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/FileScanner.h"
#include "script/Suppression.h"

namespace {

using kqscli::Suppression;

TEST(SuppressionTest, FormsOfTheComment) {
  struct Case {
    std::u16string text;
    bool matches;
    size_t end;
  };
  const Case cases[] = {
      {kqscli::kIgnoreComment, true, 22},          {u"/*kqscheck: ignore*/ x", true, 20},
      {u"/*\t kqscheck: ignore  */", true, 24},    {u"/* kqscheck:ignore */", false, 0},
      {u"/* kqscheck: ignored */", false, 0},      {u"/* KQSCHECK: ignore */", false, 0},
      {u"/* kqscheck: ignore", false, 0},          {u"/* kqscheck: ignore\n*/", false, 0},
      {u"/* /* kqscheck: ignore */ */", false, 0},
  };
  for (const Case& c : cases) {
    size_t end = 0;
    EXPECT_EQ(kqscli::IsIgnoreCommentAt(c.text.data(), 0, c.text.size(), &end), c.matches)
        << std::string(c.text.begin(), c.text.end());
    if (c.matches) {
      EXPECT_EQ(end, c.end);
    }
  }
}

class CDiscard : public kqscli::IStatementSink {
  void Statements(std::vector<kqscli::ScannedStatement>&, size_t) override {}
};

// The lines (from 0) that the suppressions of a file silence.
std::vector<uint32_t> SilencedLines(std::u16string text, bool find = true) {
  kqscli::CFileScanner scanner;
  kqscli::ScannedFile file;
  CDiscard sink;
  kqscli::ScanSettings settings;
  settings.findSuppressions = find;
  scanner.Scan(text.data(), text.size(), file, sink, settings);
  std::vector<uint32_t> lines;
  for (const Suppression& s : file.suppressions) lines.push_back(s.line);
  return lines;
}

TEST(SuppressionTest, TheLineEachCommentSilences) {
  struct Case {
    const char* title;
    std::u16string body;  // lines 2 on of a function
    std::vector<uint32_t> lines;
  };
  const Case cases[] = {
      {"at the end of a line: that line", u"  x.a /* kqscheck: ignore */  \r\n", {2}},
      {"on a line of its own: the next", u"  /* kqscheck: ignore */\n  x.a\n", {3}},
      {"after another comment alone: the next", u"/* a */ /* kqscheck: ignore */\n  x.a\n", {3}},
      {"in the middle of a line: none", u"  x.a /* kqscheck: ignore */ x.b\n", {}},
      {"two at a line's end: the last", u"  x.a /* kqscheck: ignore */ /* kqscheck: ignore */\n", {2}},
      {"inside a string: none", u"  SetValue(x.a, \"/* kqscheck: ignore */\")\n", {}},
      {"inside another comment: none", u"  x.a /* see /* kqscheck: ignore */ */\n", {}},
      {"one of each for one line: both", u"  /* kqscheck: ignore */\n  x.a /* kqscheck: ignore */\n", {3, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SilencedLines(u"BEGIN: f\n${\n" + c.body + u"}\n"), c.lines) << c.title;
  }
  EXPECT_EQ(SilencedLines(u"BEGIN: f\n${\n  x.a /* kqscheck: ignore */\n}\n", false), std::vector<uint32_t>())
      << "not looked for";
}

TEST(SuppressionTest, FindsTheFirstForALine) {
  const std::vector<Suppression> all = {{10, 2}, {30, 4}, {40, 4}, {50, 7}};
  EXPECT_EQ(kqscli::FindSuppression(all, 4), 1u);
  EXPECT_EQ(kqscli::FindSuppression(all, 7), 3u);
  EXPECT_EQ(kqscli::FindSuppression(all, 3), kqscli::kNoSuppression);
  EXPECT_EQ(kqscli::FindSuppression(all, 8), kqscli::kNoSuppression);
  EXPECT_EQ(kqscli::FindSuppression({}, 0), kqscli::kNoSuppression);
}

}  // namespace
