// The condition body check: grouping parentheses, logic and comparison
// operators, truth-valued calls and the messages of refused conditions.
#include <gtest/gtest.h>

#include "tests/checker/StatementFixture.h"

namespace {

using kqstest::Show;
using kqstest::StatementTest;

TEST(BlankGroupingParentheses, BlanksParenthesesThatOnlyGroup) {
  const struct {
    const char16_t* text;
    bool ok;
    const char16_t* blanked;
  } cases[] = {
      {u"(x.a>1)||(x.b<2)", true, u" x.a>1 || x.b<2 "},
      {u" ( a > 1 ) ", true, u" a>1 "},
      {u"((a))", true, u" (a) "},
      {u"(a)&&(b)||c", true, u" a && b ||c"},
      {u"abs(x.a)>1", true, u"abs(x.a)>1"},  // a call keeps its parentheses
      {u"x||abs(1)", true, u"x||abs(1)"},
      {u"a\t b", true, u"a\tb"},  // only the space is removed
      {u"x)", true, u"x)"},       // closes nothing, but no "(" follows
      {u"(x.a>1", false, u""},
      {u")(x", false, u""},
  };
  for (const auto& c : cases) {
    CString text = c.text;
    EXPECT_EQ(BlankGroupingParentheses(text), c.ok) << Show(c.text);
    if (c.ok) {
      EXPECT_EQ(Show(text), Show(c.blanked)) << Show(c.text);
    }
  }
}

struct ConditionCase {
  const char16_t* text;
  bool ok;
  const char16_t* error;
};

TEST_F(StatementTest, ComparisonsAndLogic) {
  const ConditionCase cases[] = {
      {u"x.a==1", true, u""},
      {u"x.a!=1", true, u""},
      {u"x.a>=1", true, u""},
      {u"x.a<=1", true, u""},
      {u"x.a>1", true, u""},
      {u"x.a<1", true, u""},
      {u"x.a == \"s\"", true, u""},
      {u"@g.x<1<x.a", true, u""},  // three operands are taken like two
      {u"(x.a>1)||(x.b<2)", true, u""},
      {u"(x.a>1) && (x.b<2)", true, u""},
      {u"((x.a>1))", true, u""},
      {u"x.a>1||x y", false, u"条件体[xy]格式错误"},  // each part is a condition of its own
      {u"(x.a>1", false, u""},
      {u"x.a>", false, u"条件体[]格式错误可能缺少\" \""},  // the empty operand after the operator
      {u"x.a>1||", false, u"条件体[]格式错误"},
      // A caret belongs to its operand.
      {u"x.a==\"a^b\"", true, u""},
      {u"x.a^b>1", true, u""},
      {u"ab>1", false, u"条件体[ab]格式错误可能缺少\" \""},
      {u"abcdefghijklmnopqrstuvwxyz0123>1", false, u"条件体格式错误"},
      {u"abcdefghijklmnopqrstuvwxyz012>1", false, u"条件体[abcdefghijklmnopqrstuvwxyz012]格式错误可能缺少\" \""},
  };
  for (const ConditionCase& c : cases)
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckConditionBody(t); }));
}

TEST_F(StatementTest, SingleOperandsAndCalls) {
  const ConditionCase cases[] = {
      {u"5", true, u""},
      {u"x.a", false, u"条件体[x.a]格式错误"},
      {u"\"s\"", false, u"条件体[\"s\"]格式错误"},
      // 30 characters or more, counted without blanks, leave the text out.
      {u"abcdefghij klmnopqrst uvwxyz0123", false, u"条件体格式错误"},
      {u"abcdefghij klmnopqrst uvwxyz012", false, u"条件体[abcdefghijklmnopqrstuvwxyz012]格式错误"},
      {u"isnull(x.a)", true, u""},
      {u"count(x.a)", true, u""},  // integers count as truth values
      {u"left(\"a\", 1)", false, u"条件体内函数非BOOL类型"},
      {u"1 < iskey(TRUE)", true, u""},
      {u"iskey(TRUE) == 1", true, u""},
      {u"isnull(x.a) == 1", true, u""},  // one point and no special character: taken for a member
      {u"left(\"a\", 1) == 1", false, u"条件体内函数非BOOL类型"},
      {u"?isnull(x.a)", false, u"条件体内非法修饰符？修饰函数"},
      {u"计算税额(1)", false, u""},  // a script function in a condition
      // The call's own message is replaced.
      {u"isnull(x y)", false, u"条件体[isnull(xy)]格式错误"},
  };
  for (const ConditionCase& c : cases)
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckConditionBody(t); }));
}

TEST_F(StatementTest, ConditionsOfGroupsAndCallsUseTheConditionCheck) {
  const struct {
    const char16_t* text;
    bool ok;
    const char16_t* error;
  } cases[] = {
      {u"#{-> (x.a>1)||(x.b<2) : 1; -> isnull(x.a) : 2;}", true, u""},
      {u"#{-> left(\"a\", 1) : 1;}", false, u"条件体内函数非BOOL类型"},
      {u"#{-> ?isnull(x.a) : 1;}", false, u"条件体内非法修饰符？修饰函数"},
      {u"when(x.a>=1&&x.b!=2)", true, u""},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(
        Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckExpression(t, ContextPlain); }));
}

}  // namespace
