// Whole script files of a hundred thousand functions, through kqscheck's
// file checker: every function checked, the duplicate-name test still
// finding the one duplicate, and positions right at the end of the file.
#include <gtest/gtest.h>

#include <string>

#include "cli/CheckPool.h"

namespace {

const int kFunctions = 100000;

const char kTable[] = R"(<kqs>
  <ext name="SetValue" paramcount="2" returnvalue="return_void">
    <param mode="ParamElement" nodetype="e_const_member"/>
    <param mode="ParamExpression" nodetype="e_const_string|e_const_integer|e_const_member"/>
  </ext>
</kqs>)";

// kFunctions functions named f0, f1, ..., each of two statements; the last
// one is named like the first when duplicate is set, and its second
// statement is faulty when faulty is set.
std::string ManyFunctions(bool duplicate, bool faulty) {
  std::string text;
  text.reserve(kFunctions * 80);
  for (int i = 0; i < kFunctions; ++i) {
    const bool last = i == kFunctions - 1;
    text += "BEGIN: f" + std::to_string(last && duplicate ? 0 : i) + "\n${\n";
    text += "  SetValue(order.total, ?order.price*order.qty)\n";
    text += last && faulty ? "  SetValue(order.tax, order.total*)\n" : "  SetValue(order.tax, ?order.total*0.1)\n";
    text += "}\n";
  }
  return text;
}

class ManyFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kqscli::TableFault fault;
    ASSERT_TRUE(kqscli::LoadTable(kTable, &table, &fault)) << fault.message.ToUtf8();
  }
  kqscli::FunctionTable table;
  kqscli::CCheckWorker check{table};
  kqscli::FileReport report;
};

TEST_F(ManyFunctionsTest, CleanFileHasNoDiagnostics) {
  check.CheckBytes(ManyFunctions(false, false), kqscli::Encoding::kUtf8, &report);
  ASSERT_TRUE(report.decoded);
  EXPECT_TRUE(report.diagnostics.empty()) << report.diagnostics.front().message.ToUtf8();
}

TEST_F(ManyFunctionsTest, FaultsAtTheEndAreFoundAndPlaced) {
  check.CheckBytes(ManyFunctions(true, true), kqscli::Encoding::kUtf8, &report);
  ASSERT_TRUE(report.decoded);
  // The last function starts on line 5 * (kFunctions - 1) + 1.
  const uint32_t lastBegin = 5 * (kFunctions - 1) + 1;
  bool duplicate = false, refused = false;
  for (const kqscli::Diagnostic& d : report.diagnostics) {
    EXPECT_GE(d.line, lastBegin) << d.message.ToUtf8();
    duplicate = duplicate || d.message == u"存在重复函数名";
    refused = refused || (d.line == lastBegin + 3 && std::string(d.rule) == "illegal-operator");
  }
  EXPECT_TRUE(duplicate);
  EXPECT_TRUE(refused);
}

}  // namespace
