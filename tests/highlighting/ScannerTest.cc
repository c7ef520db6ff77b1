// The shared table of highlighting cases, held against what kqscheck itself
// reads in the table's scripts: a piece the highlighters must show as a
// comment is blanked by the file scanner and one they must not is kept; a
// piece shown as a string constant lies in one by the comment rule
// (CCodeState); a header's BEGIN, its function's name and its body's braces
// stand where the scanner's outline finds them. The other categories are
// the highlighters' own: kqscheck's scanner does not tell them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/CString.h"
#include "script/CodeState.h"
#include "script/FileScanner.h"

namespace {

struct SharedScript {
  const char* name;
  const char* text;
};
struct SharedCase {
  const char* script;
  int line;
  const char* at;
  int nth;
  const char* is;    // the category the piece is shown as, or ""
  const char* not_;  // one it is not shown as, or ""
};
#include "SharedCases.inc"

std::u16string Utf16(std::string_view utf8) { return std::u16string(CString::FromUtf8(utf8).View()); }

// What the comment rule makes of each unit of a text.
enum class Part { kCode, kComment, kString };
std::vector<Part> Parts(std::u16string_view text) {
  std::vector<Part> parts(text.size(), Part::kCode);
  kqscli::CCodeState state;
  for (size_t i = 0; i < text.size();) {
    const kqscli::CCodeState::Step step = state.Take(text.data(), i, text.size());
    const size_t units = kqscli::CCodeState::Units(step);
    Part part = Part::kCode;
    if (step == kqscli::CCodeState::kOpen || step == kqscli::CCodeState::kClose || state.Place().InComment())
      part = Part::kComment;
    else if (step == kqscli::CCodeState::kQuote || step == kqscli::CCodeState::kQuotedOpener || state.Place().quoted)
      part = Part::kString;
    for (size_t k = i; k < i + units; ++k) parts[k] = part;
    i += units;
  }
  return parts;
}

// One script as the scanner leaves it: blanked, with its outline.
struct Scanned {
  std::u16string text, blanked;
  std::vector<Part> parts;
  kqscli::ScannedFile file;
};
Scanned Scan(std::string_view utf8) {
  Scanned s;
  s.text = s.blanked = Utf16(utf8);
  s.parts = Parts(s.text);
  s.file.outline = true;
  class : public kqscli::IStatementSink {
    void Statements(kqscli::StatementBatch&, size_t) override {}
  } sink;
  kqscli::CFileScanner().Scan(s.blanked.data(), s.blanked.size(), s.file, sink);
  return s;
}

// [start, end) of a case's piece in its script's text.
std::pair<size_t, size_t> Piece(std::u16string_view text, const SharedCase& c) {
  size_t lineStart = 0;
  for (int l = 1; l < c.line; ++l) lineStart = text.find(u'\n', lineStart) + 1;
  const std::u16string at = Utf16(c.at);
  size_t start = lineStart - 1;
  for (int n = 0; n < c.nth; ++n) start = text.find(at, start + 1);
  const size_t lineEnd = text.find(u'\n', lineStart);
  EXPECT_LT(start, lineEnd) << c.at << " is not on line " << c.line;
  return {start, start + at.size()};
}

// Whether the scanner and the comment rule show the piece as the category,
// where they can tell it; true where they cannot.
bool Shows(const Scanned& s, std::string_view category, size_t start, size_t end) {
  auto every = [&](auto&& unit) {
    for (size_t k = start; k < end; ++k)
      if (!unit(k)) return false;
    return true;
  };
  auto function = [&](auto&& at) {
    for (const kqscli::ScannedFunction& f : s.file.functions)
      if (at(f)) return true;
    return false;
  };
  if (category == "comment")
    return every([&](size_t k) { return s.blanked[k] == u' ' && s.parts[k] == Part::kComment; });
  if (category == "string") return every([&](size_t k) { return s.parts[k] == Part::kString; });
  if (category == "header") return function([&](const auto& f) { return f.begin == start; });
  if (category == "function-name")
    return function([&](const auto& f) { return f.nameStart == start && f.nameEnd == end; });
  if (category == "body")
    return function([&](const auto& f) { return f.open == start || (f.close == end && s.text[start] == u'}'); });
  return true;
}

// Whether they show the piece as none of the category: for a comment, kept
// whole by the scanner; for a string constant, outside one by the rule.
bool ShowsNone(const Scanned& s, std::string_view category, size_t start, size_t end) {
  for (size_t k = start; k < end; ++k) {
    if (category == "comment" && (s.blanked[k] != s.text[k] || s.parts[k] == Part::kComment)) return false;
    if (category == "string" && s.parts[k] == Part::kString) return false;
  }
  return true;
}

TEST(SharedHighlightingTest, ScannerReadsTheTableAsTheHighlightersShowIt) {
  std::vector<std::pair<std::string, Scanned>> scanned;
  for (const SharedScript& script : kScripts) scanned.emplace_back(script.name, Scan(script.text));
  for (const SharedCase& c : kCases) {
    const Scanned* s = nullptr;
    for (const auto& [name, one] : scanned)
      if (name == c.script) s = &one;
    ASSERT_NE(s, nullptr) << c.script;
    const auto [start, end] = Piece(s->text, c);
    if (*c.is) {
      EXPECT_TRUE(Shows(*s, c.is, start, end)) << c.script << ":" << c.line << " " << c.at << " " << c.is;
    }
    if (*c.not_) {
      EXPECT_TRUE(ShowsNone(*s, c.not_, start, end)) << c.script << ":" << c.line << " " << c.at << " not " << c.not_;
    }
  }
}

}  // namespace
