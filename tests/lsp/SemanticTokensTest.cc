// The semantic tokens that a check makes on its way: the same as those of a
// scan of the text alone, whatever the check took from its kept results,
// on the examples and on a document of many runs and batches; in order,
// apart and each within its line; and the first kMaxTokens of a document
// that holds more.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lsp/Analysis.h"
#include "lsp/SemanticTokens.h"

#ifndef KQS_EXAMPLES_DIR
#error "KQS_EXAMPLES_DIR must name the examples folder"
#endif

namespace kqslsp {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Placed {
  uint32_t line, start, length, type, modifiers;
};

// The tokens of data at their places; fails unless each stands after the
// one before, within a line of text (UTF-16 units) and not empty.
std::vector<Placed> Decode(const std::vector<uint32_t>& data, const std::string& text) {
  std::vector<uint32_t> lineStarts;
  IndexLines(text, &lineStarts);
  std::vector<Placed> out;
  EXPECT_EQ(data.size() % 5, 0u);
  uint32_t line = 0, start = 0, lastEnd = 0;
  for (size_t k = 0; k + 5 <= data.size(); k += 5) {
    if (data[k] > 0) lastEnd = 0;
    start = data[k] > 0 ? data[k + 1] : start + data[k + 1];
    line += data[k];
    const uint32_t length = data[k + 2];
    EXPECT_GT(length, 0u) << "token " << k / 5;
    EXPECT_GE(start, lastEnd) << "token " << k / 5 << " overlaps the one before";
    EXPECT_LT(line, lineStarts.size());
    if (line >= lineStarts.size()) break;
    const size_t from = lineStarts[line];
    size_t to = line + 1 < lineStarts.size() ? lineStarts[line + 1] - 1 : text.size();
    if (to > from && text[to - 1] == '\r') --to;
    EXPECT_LE(start + length,
              CountUnits(std::string_view(text).substr(from, to - from), to - from, PositionEncoding::kUtf16))
        << "token " << k / 5 << " passes its line's end";
    lastEnd = start + length;
    out.push_back(Placed{line, start, length, data[k + 3], data[k + 4]});
  }
  return out;
}

class SemanticTokensTest : public testing::Test {
 protected:
  void SetUp() override {
    kqscli::TableFault fault;
    ASSERT_TRUE(kqscli::LoadTable(Read(std::string(KQS_EXAMPLES_DIR) + "/kqs-functions.xml"), &m_table.table, &fault))
        << fault.message.ToUtf8();
    m_table.ok = true;
    m_table.generation = 1;
  }

  // The tokens of a check of text (against the kept results of the checks
  // before), which must be those of a scan of it alone.
  std::vector<uint32_t> Checked(const std::string& text, size_t* reused = nullptr) {
    Analysis checked, scanned;
    EXPECT_TRUE(m_checker.Check(
        text, nullptr, m_table, PositionEncoding::kUtf16, m_cache, [] { return false; }, &checked, true));
    EXPECT_TRUE(checked.hasTokens);
    EXPECT_EQ(checked.tokensGeneration, 1u);
    CDocumentChecker other;
    other.Tokens(text, nullptr, &m_table, PositionEncoding::kUtf16, &scanned);
    EXPECT_EQ(checked.tokens, scanned.tokens);
    if (reused) *reused = checked.reusedRuns;
    return checked.tokens;
  }

  LoadedTable m_table;
  CRunCache m_cache;
  CDocumentChecker m_checker;
};

TEST_F(SemanticTokensTest, ACheckMakesTheTokensOfAScan) {
  for (const char* name : {"clean/dates.kqs", "clean/orders.kqs", "errors/statements.kqs", "errors/structure.kqs"}) {
    const std::string text = Read(std::string(KQS_EXAMPLES_DIR) + "/" + name);
    EXPECT_FALSE(Decode(Checked(text), text).empty()) << name;
  }
  // Many functions, one of many statements (more than one run and batch);
  // checked again after an edit of one function, the others' results kept.
  std::string text = "/* head */\n";
  for (int f = 0; f < 300; ++f) {
    text += "BEGIN: 函数" + std::to_string(f) + "\n${\n";
    for (int k = 0; k < (f == 7 ? 5000 : 12); ++k) text += "  SetValue(order.total, ?round(order.net)) /* n */\n";
    text += "}\n";
  }
  const std::vector<Placed> first = Decode(Checked(text), text);
  text.replace(text.find("?round", text.find("BEGIN: 函数200")), 6, "?rounx");
  size_t reused = 0;
  const std::vector<Placed> second = Decode(Checked(text, &reused), text);
  EXPECT_GT(reused, 290u);
  ASSERT_EQ(second.size(), first.size());
  std::vector<size_t> differ;
  for (size_t k = 0; k < first.size(); ++k) {
    if (first[k].line != second[k].line || first[k].start != second[k].start || first[k].type != second[k].type)
      differ.push_back(k);
  }
  // The edited call alone, now of a name the table lacks.
  ASSERT_EQ(differ.size(), 1u);
  EXPECT_EQ(second[differ[0]].type, static_cast<uint32_t>(kTokenUnresolved));
  EXPECT_EQ(first[differ[0]].type, static_cast<uint32_t>(kTokenFunction));
}

// A document of more tokens than kMaxTokens has its first ones: those of
// its first lines, comments and statements alike.
TEST_F(SemanticTokensTest, TheFirstTokensOfALargerDocument) {
  const size_t lines = kMaxTokens / 2 + 1000;
  std::string text = "BEGIN: f\n${\n";
  for (size_t k = 0; k < lines; ++k) text += "  x.a /* c */\n";
  text += "}\n";
  Analysis scanned;
  CDocumentChecker checker;
  checker.Tokens(text, nullptr, &m_table, PositionEncoding::kUtf16, &scanned);
  ASSERT_EQ(scanned.tokens.size(), kMaxTokens * 5);
  const std::vector<Placed> placed = Decode(scanned.tokens, text);
  // "BEGIN" and "f", then a member and a comment a line.
  EXPECT_EQ(placed.back().line, 2 + (kMaxTokens - 2) / 2 - 1);
  EXPECT_EQ(placed.back().type, static_cast<uint32_t>(kTokenComment));
}

}  // namespace
}  // namespace kqslsp
