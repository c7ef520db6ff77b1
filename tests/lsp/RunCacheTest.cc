// The kept results of a document's functions: a run's results are used
// again only for a run of the same text, whatever their hashes say.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lsp/Analysis.h"

namespace kqslsp {
namespace {

constexpr char kTable[] =
    "<kqs><ext name=\"round\" paramcount=\"1\" returnvalue=\"return_float\">"
    "<param mode=\"ParamElement\" nodetype=\"e_const_integer|e_const_member\"/></ext></kqs>";

// Every text hashes alike: each lookup meets the other texts' results.
size_t OneHash(std::u16string_view) { return 7; }

class RunCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    kqscli::TableFault fault;
    ASSERT_TRUE(kqscli::LoadTable(kTable, &m_table.table, &fault)) << fault.message.ToUtf8();
    m_table.ok = true;
    m_table.generation = 1;
    m_cache.hashText = &OneHash;
  }

  Analysis Check(std::string_view text) {
    Analysis out;
    EXPECT_TRUE(m_checker.Check(
        text, nullptr, m_table, PositionEncoding::kUtf16, m_cache, [] { return false; }, &out));
    return out;
  }

  LoadedTable m_table;
  CRunCache m_cache;
  CDocumentChecker m_checker;
};

TEST_F(RunCacheTest, ARunOfAnotherTextWithTheSameHashAndLengthIsCheckedAgain) {
  const Analysis faulty = Check("BEGIN: f\n${\n  round(-2)\n}\n");
  ASSERT_EQ(faulty.diagnostics.size(), 1u);
  // Of one length, name and hash: the negative argument must not be shown.
  const Analysis clean = Check("BEGIN: f\n${\n  round(22)\n}\n");
  EXPECT_EQ(clean.reusedRuns, 0u);
  EXPECT_EQ(clean.checkedRuns, 1u);
  EXPECT_TRUE(clean.diagnostics.empty()) << clean.diagnostics[0].message;
  // The same text again is taken from the cache, lines above it or not.
  const Analysis again = Check("\nBEGIN: f\n${\n  round(22)\n}\n");
  EXPECT_EQ(again.reusedRuns, 1u);
  EXPECT_TRUE(again.diagnostics.empty());
  const Analysis back = Check("BEGIN: f\n${\n  round(-2)\n}\n");
  EXPECT_EQ(back.reusedRuns, 0u);
  ASSERT_EQ(back.diagnostics.size(), 1u);
  EXPECT_EQ(back.diagnostics[0].rule, faulty.diagnostics[0].rule);
}

}  // namespace
}  // namespace kqslsp
