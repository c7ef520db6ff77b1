// Message rules across the checks: which messages replace an earlier one and
// which leave it standing, the 30-code-unit limits, the dispatch order of
// element kinds and the bracket counters that MarkOperators carries from one
// walk into the next.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/checker/StatementFixture.h"

namespace {

using kqstest::Show;
using kqstest::StatementTest;

class AuditTest : public StatementTest {};

// With "earlier" already in m_strError: a replacing message overwrites it, an
// if-empty one leaves it, a prefix goes in front of it.
TEST_F(AuditTest, EarlierMessageIsReplacedKeptOrPrefixed) {
  using Run = std::function<bool(CSyntaxChecker&, const CString&)>;
  const Run expr = [](CSyntaxChecker& c, const CString& t) { return c.CheckExpression(t, ContextPlain); };
  const Run call = [](CSyntaxChecker& c, const CString& t) { return c.CheckFunctionCall(t); };
  const Run cond = [](CSyntaxChecker& c, const CString& t) { return c.CheckConditionBody(t); };
  const struct {
    const char16_t* text;
    Run run;
    bool ok;
    const char16_t* error;
  } cases[] = {
      // Statement and operator check.
      {u"", expr, false, u"函数体表达式为空"},
      {u"abs(1);", expr, false, u"[abs]函数后缀;错误"},
      {u"x.a++1", expr, false, u"存在++非法运算符"},
      {u"x.a+ +1", expr, false, u"可能存在非法运算符"},
      {u"{->x.a}", expr, false, u"可能是条件组合语句出现缺少#{标志"},
      {u"1+{->x.a}", expr, false, u"可能是条件组合语句出现缺少#{标志"},
      {u"x y", expr, false, u"earlier"},
      {u"x.a -> y : z", expr, false, u"earlier"},
      {u"abs(1)", expr, true, u"earlier"},
      // Condition group: the body message is written only when empty.
      {u"#{-> x.a>1 : x y;}", expr, false, u"earlier"},
      {u"#{-> x.a>1 : ;}", expr, false, u"条件体：后面为空"},
      {u"#{}", expr, false, u"条件判断子语句个数为0或者超过16"},
      // Function call check.
      {u"abs(1, 2)", call, false, u"函数[abs]参数个数不匹配"},
      {u"abs(x y)", call, false, u"函数[abs]参数元素[1]错误"},
      {u"round(-2, 1)", call, false, u"earlier"},  // the negative-value message is if-empty
      {u"let(x.a)", call, false, u"函数[let]形参表达式错误：earlier"},
      {u"sum(x y)", call, false, u"函数[sum]参数[1]错误,出错提示： earlier"},
      {u"when(x.a)", call, false, u"函数[when]参数[1]错误"},
      // Condition body check: every message replaces; an open "(" writes none.
      {u"x.a", cond, false, u"条件体[x.a]格式错误"},
      {u"x.a>y z", cond, false, u"条件体[yz]格式错误可能缺少\" \""},
      {u"(x.a>1", cond, false, u"earlier"},
  };
  for (const auto& c : cases) {
    checker.m_strError = u"earlier";
    EXPECT_EQ(c.run(checker, c.text), c.ok) << Show(c.text);
    EXPECT_EQ(Show(checker.m_strError), Show(c.error)) << Show(c.text);
  }
}

// The limits count UTF-16 code units: a character outside the BMP counts two.
TEST_F(AuditTest, LengthLimitsCountCodeUnits) {
  std::u16string pairs14, pairs15;
  for (int i = 0; i < 14; ++i) pairs14 += u"𝒳";
  pairs15 = pairs14 + u"𝒳";
  const std::u16string short29 = pairs14 + u"a";  // 29 code units
  bool allConstant = false;
  const struct {
    std::u16string text;
    bool condition;
    std::u16string error;
  } cases[] = {
      {short29, false, u"语句错误[" + short29 + u"]可能是缺少（）或\" .\" 无法识别类型做运算"},
      {pairs15, false, u"语句错误:可能是缺少（）或\" .\" 无法识别类型做运算"},
      // The operand's own "^" is restored before it is measured.
      {u"abcdefghijklmnopqrstuvwxyz0 1^", false, u"语句错误:可能是缺少（）或\" .\" 无法识别类型做运算"},
      {u"abcdefghijklmnopqrstuvwxyz 1^", false,
       u"语句错误[abcdefghijklmnopqrstuvwxyz 1^]可能是缺少（）或\" .\" 无法识别类型做运算"},
      {short29, true, u"条件体[" + short29 + u"]格式错误"},
      {pairs15, true, u"条件体格式错误"},
      {short29 + u">1", true, u"条件体[" + short29 + u"]格式错误可能缺少\" \""},
      {pairs15 + u">1", true, u"条件体格式错误"},
  };
  for (const auto& c : cases) {
    checker.m_strError.Empty();
    const CString text = c.text.c_str();
    EXPECT_FALSE(c.condition ? checker.CheckConditionBody(text) : checker.CheckOperatorExpression(text, allConstant))
        << Show(text);
    EXPECT_EQ(Show(checker.m_strError), Show(c.error.c_str())) << Show(text);
  }
}

// A kind tried earlier may write a message although a later kind accepts.
TEST_F(AuditTest, EarlierKindsLeaveTheirMessageBehind) {
  const struct {
    const char16_t* text;
    int32_t nodeTypes;
    bool ok;
    const char16_t* error;
  } cases[] = {
      {u"abs(xy).a", e_filter_func | e_const_member, true, u"函数[abs]参数元素[1]错误"},
      {u"abs(xy)", e_expression | e_const_secstring, true, u"函数[abs]参数元素[1]错误"},
  };
  for (const auto& c : cases) {
    checker.m_strError.Empty();
    EXPECT_EQ(checker.CheckTypedElement(c.text, c.nodeTypes), c.ok) << Show(c.text);
    EXPECT_EQ(Show(checker.m_strError), Show(c.error)) << Show(c.text);
  }
  // A condition argument that fails as a condition but passes as an element
  // is accepted; the condition's message stays.
  checker.m_strError.Empty();
  EXPECT_TRUE(checker.CheckFunctionCall(u"when(abs(1))"));
  EXPECT_EQ(Show(checker.m_strError), "条件体内函数非BOOL类型");
}

// The brace counter ends the first walk at -1 after a stray "}", and the third
// walk starts from there: the "+" is then inside, so nothing is marked and the
// text still counts as a condition group.
TEST_F(AuditTest, MarkOperatorsCarriesCountersBetweenWalks) {
  const struct {
    const char16_t* text;
    const char16_t* marked;
    int32_t form;
  } cases[] = {
      {u"#{a}+1}", u"#{a}+1}", FormGroup},
      {u"#{-> a : 1;}&x}", u"#{-> a : 1;}&x}", FormGroup},
      {u"#{a}+1", u"#{a}^1", FormExpression},
  };
  for (const auto& c : cases) {
    CString marked = c.text;
    MarkOperators(marked);
    EXPECT_EQ(Show(marked), Show(c.marked));
    CString text = c.text;
    int32_t affixes = 0;
    EXPECT_EQ(checker.ClassifyStatement(text, affixes), c.form) << Show(c.text);
  }
}

}  // namespace
