// Nesting through calls, conditions and groups: a million levels are refused
// with the nesting message and no crash, and the deepest accepted nesting of
// each kind runs on a small thread stack.
#include <gtest/gtest.h>

#include <string>

#include "tests/checker/SmallStack.h"
#include "tests/checker/StatementFixture.h"

namespace {

using kqstest::kSmallStack;
using kqstest::RunOnStack;
using kqstest::Show;

const int kMillion = 1000000;
const char16_t kTooDeep[] = u"表达式嵌套层数超过64层";

struct DeepCase {
  const char* name;
  const char16_t* open;   // one level, repeated
  const char16_t* core;   // the innermost text
  const char16_t* close;  // closes one level
  ExprContext context;
  int deepest;  // the most levels accepted: the nesting checks each level takes
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

CString Nest(const DeepCase& c, int levels) {
  const std::u16string_view open(c.open), close(c.close);
  std::u16string text;
  text.reserve((open.size() + close.size()) * static_cast<size_t>(levels) + 16);
  for (int i = 0; i < levels; ++i) text += open;
  text += c.core;
  for (int i = 0; i < levels; ++i) text += close;
  return CString(text);
}

const DeepCase kCases[] = {
    // One call check per level.
    {"CallsInArguments", u"abs(", u"1", u")", ContextPlain, 64},
    // A call check and an operator check per level.
    {"CallsAsOperands", u"sum(x.a+", u"1", u")", ContextPlain, 32},
    // A call check and a condition check per level.
    {"CallsInConditions", u"when(", u"1", u")", ContextPlain, 32},
    // A group check per level, and the operator check of the innermost body.
    {"GroupsInBranchBodies", u"#{-> : ", u"1", u";}", ContextPlain, 63},
    // A call check per level, and the operator check of the innermost
    // argument; each "?sum(...)" is tried as an element and as an expression.
    {"ExpressionsInArguments", u"?sum(", u"x.a", u")", ContextExprParam, 63},
    // The same through formal parameters.
    {"FormalExpressionsInArguments", u"?let(", u"?x.a", u")", ContextFormalParam, 63},
};

class DeepNestingTest : public ::testing::TestWithParam<DeepCase> {
 protected:
  void SetUp() override { kqstest::FillTables(checker); }
  CSyntaxChecker checker;
};

TEST_P(DeepNestingTest, AMillionLevelsAreRefusedWithTheNestingMessage) {
  const CString text = Nest(GetParam(), kMillion);
  EXPECT_FALSE(checker.CheckExpression(text, GetParam().context));
  EXPECT_EQ(Show(checker.m_strError), Show(kTooDeep));
}

TEST_P(DeepNestingTest, TheDeepestAcceptedNestingRunsOnASmallStack) {
  const DeepCase& c = GetParam();
  bool ok = false;
  CString error;
  RunOnStack(kSmallStack, [&] {
    const CString text = Nest(c, c.deepest);
    ok = checker.CheckExpression(text, c.context);
    error = checker.m_strError;
  });
  EXPECT_TRUE(ok) << Show(error);

  // One level more passes the limit, and the refusal names it.
  checker.m_strError.Empty();
  EXPECT_FALSE(checker.CheckExpression(Nest(c, c.deepest + 1), c.context));
  EXPECT_EQ(Show(checker.m_strError), Show(kTooDeep));
}

// A refused argument deep inside is tried once as a call and once as an
// expression element at every level; that must not double the work per
// level. 30 levels of it would otherwise take 2^30 checks.
TEST_F(DeepNestingTest, RefusalsDeepInsideAreFoundOnce) {
  const DeepCase refused = {"", u"sum(x.a+", u"x y", u")", ContextPlain, 0};
  EXPECT_FALSE(checker.CheckExpression(Nest(refused, 30), ContextPlain));
  std::string expected;
  for (int i = 0; i < 30; ++i) expected += "函数[sum]参数[1]错误,出错提示： ";
  expected += "语句错误[x y]可能是缺少（）或\" .\" 无法识别类型做运算";
  EXPECT_EQ(Show(checker.m_strError), expected);

  const DeepCase conditions = {"", u"when(", u"x y", u")", ContextPlain, 0};
  EXPECT_FALSE(checker.CheckExpression(Nest(conditions, 30), ContextPlain));
  EXPECT_EQ(Show(checker.m_strError), "函数[when]参数[1]错误");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeepNestingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
