// Nesting through calls, conditions and groups: a million levels are refused
// with the nesting message and no crash, and the deepest accepted nesting of
// each kind runs on a small thread stack.
#include <gtest/gtest.h>

#include <string>

#include "checker/ErrorWrites.h"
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

// Each level of nesting in the text is one level, whatever the checks
// that run at it: the limit is the same for every kind.
const DeepCase kCases[] = {
    {"CallsInArguments", u"abs(", u"1", u")", ContextPlain, 64},
    // A call in an operand of the argument of the call around it.
    {"CallsAsOperands", u"sum(x.a+", u"1", u")", ContextPlain, 64},
    // A call in the condition argument of the call around it.
    {"CallsInConditions", u"when(", u"1", u")", ContextPlain, 64},
    // A group in the body of a branch of the group around it.
    {"GroupsInBranchBodies", u"#{-> : ", u"1", u";}", ContextPlain, 64},
    // Each "?sum(...)" is tried as an element and as an expression.
    {"ExpressionsInArguments", u"?sum(", u"x.a", u")", ContextExprParam, 64},
    // The same through formal parameters.
    {"FormalExpressionsInArguments", u"?let(", u"?x.a", u")", ContextFormalParam, 64},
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

// A refused argument deep inside is tried as a call and as an expression
// element at every level, and each trial puts the call's words in front of
// the message again: the message of n levels holds them 2^n - 1 times, as
// long as the message is shorter than the limit for words put in front.
// Answering the second trial from the first must not double the work per
// level: 30 levels would otherwise take 2^30 checks.
TEST_F(DeepNestingTest, RefusalsDeepInsideAreFoundOnce) {
  const std::string prefix = "函数[sum]参数[1]错误,出错提示： ";
  const std::string refusal = "语句错误[x y]可能是缺少（）或\" .\" 无法识别类型做运算";
  const DeepCase refused = {"", u"sum(x.a+", u"x y", u")", ContextPlain, 0};
  EXPECT_FALSE(checker.CheckExpression(Nest(refused, 3), ContextPlain));
  std::string expected;
  for (int i = 0; i < 7; ++i) expected += prefix;
  EXPECT_EQ(Show(checker.m_strError), expected + refusal);

  checker.m_strError.Empty();
  EXPECT_FALSE(checker.CheckExpression(Nest(refused, 30), ContextPlain));
  const CString error = checker.m_strError;
  const CString unit = CString::FromUtf8(prefix);
  const int prefixes = (error.GetLength() - CString::FromUtf8(refusal).GetLength()) / unit.GetLength();
  expected.clear();
  for (int i = 0; i < prefixes; ++i) expected += prefix;
  EXPECT_EQ(Show(error), expected + refusal);
  // The last words were put in front of a message below the limit.
  EXPECT_GE(error.GetLength(), kMaxPrefixedError);
  EXPECT_LT(error.GetLength() - unit.GetLength(), kMaxPrefixedError);

  checker.m_strError.Empty();
  const DeepCase conditions = {"", u"when(", u"x y", u")", ContextPlain, 0};
  EXPECT_FALSE(checker.CheckExpression(Nest(conditions, 30), ContextPlain));
  EXPECT_EQ(Show(checker.m_strError), "函数[when]参数[1]错误");
}

// A call refused where an answer kept for it is given again leaves the
// message that checking it again would: inside a condition group, whose
// check keeps the answers of the calls in it, as at the top level, where
// nothing is kept.
TEST_F(DeepNestingTest, AKeptRefusalLeavesTheMessageOfASecondCheck) {
  EXPECT_FALSE(checker.CheckExpression(u"sum(- 1)+1", ContextPlain));
  const std::string statement = Show(checker.m_strError);
  EXPECT_EQ(statement,
            "函数[sum]参数[1]错误,出错提示： 函数[sum]参数[1]错误,出错提示： 语句错误[- 1]可能是缺少（）或\" .\" "
            "无法识别类型做运算");
  for (const char16_t* group : {u"#{->:sum(- 1)+1;}", u"#{->x.a>1:sum(- 1)+1;}", u"#{->:#{->:sum(- 1)+1;};}"}) {
    checker.m_strError.Empty();
    EXPECT_FALSE(checker.CheckExpression(group, ContextPlain));
    EXPECT_EQ(Show(checker.m_strError), statement) << Show(group);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeepNestingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
