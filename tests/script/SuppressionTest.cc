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
    // What end holds after a refusal is left open: the 0 in the refused cases only fills the field
    // and is not compared.
    if (c.matches) {
      EXPECT_EQ(end, c.end);
    }
  }
}

// Takes the statement batches the scanner hands out and drops them, since these tests look only at
// what the scan leaves in the ScannedFile.
class CDiscard : public kqscli::IStatementSink {
  void Statements(kqscli::StatementBatch&, size_t) override {}
};

// The lines (from 0) that the suppressions of a file silence.
std::vector<uint32_t> SilencedLines(std::u16string text, bool find = true) {
  kqscli::CFileScanner scanner;
  kqscli::ScannedFile file;
  CDiscard sink;
  kqscli::ScanSettings settings;
  // The one setting changed from its default, so that the same text can be scanned with the search
  // on and off.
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
      {"two at a line's end: both", u"  x.a /* kqscheck: ignore */ /* kqscheck: ignore */\n", {2, 2}},
      {"inside a string: none", u"  SetValue(x.a, \"/* kqscheck: ignore */\")\n", {}},
      {"inside another comment: none", u"  x.a /* see /* kqscheck: ignore */ */\n", {}},
      {"one of each for one line: both", u"  /* kqscheck: ignore */\n  x.a /* kqscheck: ignore */\n", {3, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SilencedLines(u"BEGIN: f\n${\n" + c.body + u"}\n"), c.lines) << c.title;
  }
  // With the search on, this body would give {2}, as the first case does; the empty list therefore
  // comes from the setting and not from the text.
  EXPECT_EQ(SilencedLines(u"BEGIN: f\n${\n  x.a /* kqscheck: ignore */\n}\n", false), std::vector<uint32_t>())
      << "not looked for";
}

// The scan of a function whose body is body: its suppressions and the
// messages of its structural faults.
struct Scanned {
  kqscli::ScannedFile file;
  // Holds the rule id of each diagnostic, in the order of file.structural.
  std::vector<std::string> faults;
};
Scanned Scan(std::u16string body) {
  std::u16string text = u"BEGIN: f\n${\n" + body + u"}\n";
  Scanned out;
  kqscli::CFileScanner scanner;
  CDiscard sink;
  // No settings are passed, so the cases below also depend on the default being to look for
  // suppressions.
  scanner.Scan(text.data(), text.size(), out.file, sink);
  // Needs the scanned text itself, so it runs while text is alive. Callers get only out, and
  // FindSuppression works from the file, line and rule alone.
  kqscli::PlaceFaults(out.file, text);
  for (const kqscli::StructuralFault& f : out.file.structural) {
    out.faults.push_back(kqscli::FaultDiagnostic(out.file, f).rule);
  }
  return out;
}

// Which rules a comment silences, on its line or in the whole file, and
// which comments read as mistyped suppressions: each of those is reported
// and silences nothing.
TEST(SuppressionTest, RuleListsWholeFilesAndMistypedForms) {
  struct Case {
    const char* title;
    std::u16string body;
    uint32_t line;  // asked for each rule below (line 2: the body's first)
    std::vector<std::pair<const char*, bool>> silenced;
    std::vector<std::string> faults;
  };
  const Case cases[] = {
      {"every rule", u"  x.a /* kqscheck: ignore */\n", 2, {{"no-begin", true}, {"missing-prefix", true}}, {}},
      {"a list",
       u"  x.a /* kqscheck: ignore[missing-prefix, unclosed] */\n",
       2,
       {{"missing-prefix", true}, {"unclosed", true}, {"no-begin", false}, {"", false}},
       {}},
      {"the next line", u"  /* kqscheck: ignore[missing-prefix] */\n  x.a\n", 3, {{"missing-prefix", true}}, {}},
      {"the whole file",
       u"  x.a\n  /* kqscheck: ignore-file[unclosed] */ x.b\n",
       7,
       {{"unclosed", true}, {"no-begin", false}},
       {}},
      {"the whole file, every rule", u"/*kqscheck: ignore-file*/\n", 9, {{"no-begin", true}}, {}},
      {"then a comment: still at the line's end",
       u"  x.a /* kqscheck: ignore */ /* why */\n",
       2,
       {{"no-begin", true}},
       {}},
      {"in another case", u"  x.a /* KQScheck: Ignore */\n", 2, {{"no-begin", false}}, {"mistyped-ignore"}},
      {"without its blank", u"  x.a /*kqscheck:ignore*/\n", 2, {{"no-begin", false}}, {"mistyped-ignore"}},
      {"a word more", u"  x.a /* kqscheck: ignored */\n", 2, {{"no-begin", false}}, {"mistyped-ignore"}},
      {"an unknown id", u"  x.a /* kqscheck: ignore[no-begn] */\n", 2, {{"no-begin", false}}, {"mistyped-ignore"}},
      {"an empty list", u"  x.a /* kqscheck: ignore[] */\n", 2, {{"no-begin", false}}, {"mistyped-ignore"}},
      {"a statement after it", u"  /* kqscheck: ignore */ x.a\n", 2, {{"no-begin", false}}, {"mistyped-ignore"}},
      {"no kqscheck in it", u"  x.a /* ignore */ /* kq scheck */\n", 2, {{"no-begin", false}}, {}},
      {"as a line comment", u"  x.a // kqscheck: ignore\n", 2, {{"no-begin", false}}, {"mistyped-ignore"}},
      {"as a line comment, no blank", u"  x.a //KQScheck:ignore\n", 2, {{"no-begin", false}}, {"mistyped-ignore"}},
      {"a line comment in a string", u"  x.a(\"// kqscheck: ignore\")\n", 2, {{"no-begin", false}}, {}},
      {"no kqscheck after the slashes", u"  x.a // why\n", 2, {{"no-begin", false}}, {}},
  };
  for (const Case& c : cases) {
    const Scanned scanned = Scan(c.body);
    for (const auto& [rule, silenced] : c.silenced) {
      EXPECT_EQ(kqscli::FindSuppression(scanned.file, c.line, rule) != kqscli::kNoSuppression, silenced)
          << c.title << ": " << rule;
    }
    // The lists are compared whole, so a case with {} also asserts that its body raises no
    // structural fault.
    EXPECT_EQ(scanned.faults, c.faults) << c.title;
  }
}

TEST(SuppressionTest, FindsTheFirstForALine) {
  kqscli::ScannedFile file;
  for (const auto& [offset, line] : std::vector<std::pair<uint32_t, uint32_t>>{{10, 2}, {30, 4}, {40, 4}, {50, 7}}) {
    Suppression s;
    s.offset = offset;
    s.line = line;
    file.suppressions.push_back(s);
  }
  EXPECT_EQ(kqscli::FindSuppression(file, 4, "no-begin"), 1u);
  EXPECT_EQ(kqscli::FindSuppression(file, 7, "no-begin"), 3u);
  EXPECT_EQ(kqscli::FindSuppression(file, 3, "no-begin"), kqscli::kNoSuppression);
  EXPECT_EQ(kqscli::FindSuppression(file, 8, "no-begin"), kqscli::kNoSuppression);
  EXPECT_EQ(kqscli::FindSuppression(kqscli::ScannedFile(), 0, "no-begin"), kqscli::kNoSuppression);
}

}  // namespace
