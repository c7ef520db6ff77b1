// The function call check: argument splitting, parameter modes and their
// messages, string arguments, the round rule and script-function calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/checker/StatementFixture.h"

namespace {

using kqstest::Show;
using kqstest::StatementTest;

TEST(SplitCallArguments, CutsAtTopLevelCommas) {
  const struct {
    const char16_t* text;
    int32_t capacity;
    int32_t count;
    std::vector<const char16_t*> slots;
  } cases[] = {
      {u"f()", 4, 0, {}},
      {u"f( )", 4, 0, {}},
      {u"f(a)", 4, 1, {u"a"}},
      {u"f(a, b)", 4, 2, {u"a", u" b"}},
      // Nested calls, quoted strings and braces do not cut.
      {u"f(g(1,2), \"x,y\", {1,2})", 4, 3, {u"g(1,2)", u" \"x,y\"", u" {1,2}"}},
      // A "(" in quotes still raises the depth: nothing is cut.
      {u"f(\"(\", 1)", 4, 0, {}},
      {u"f(a)(b)", 4, 2, {u"a", u"b"}},
      {u"f(a, b", 4, 1, {u"a"}},
      {u"x", 4, 0, {}},
      {u"", 4, 0, {}},
      {u"f(a,b)", 2, 2, {u"a", u"b"}},
      {u"f(a,b,c)", 2, -1, {}},
      {u"f()", 0, -1, {}},
      // A ")" or "}" that closes nothing leaves its depth at 0.
      {u"f(a}, b)", 4, 2, {u"a}", u" b"}},
      {u"f(a)), b)", 4, 1, {u"a"}},
      {u"))}}f(x)", 4, 1, {u"x"}},
  };
  for (const auto& c : cases) {
    CString slots[4];
    ASSERT_LE(c.capacity, 4);
    EXPECT_EQ(SplitCallArguments(c.text, slots, c.capacity), c.count) << Show(c.text);
    for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(Show(slots[i]), Show(c.slots[i])) << Show(c.text);
  }
}

TEST(IsPlainIdentifier, LettersDigitsAndUnderscore) {
  const struct {
    const char16_t* name;
    bool plain;
  } cases[] = {
      {u"abc_12", true}, {u" Abc ", true}, {u"", true},    {u"a.b", false},
      {u"计算", false},  {u"a b", false},  {u"$f", false}, {u"a-b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainIdentifier(c.name), c.plain) << Show(c.name);
}

struct CallCase {
  const char16_t* text;
  bool ok;
  const char16_t* error;
};

TEST_F(StatementTest, CheckFunctionCallChecksNameAndCount) {
  const CallCase cases[] = {
      {u"abs", false, u"无法获取函数名"},
      {u"nosuch(1)", false, u"函数[nosuch]与系统函数不匹配"},
      {u"abs (1)", false, u"函数[abs ]与系统函数不匹配"},
      {u"today(1, x y, 3)", true, u""},  // no parameters: the arguments are not looked at
      {u"abs()", false, u"函数[abs]参数个数不匹配"},
      {u"abs( )", false, u"函数[abs]参数个数不匹配"},
      {u"abs(1, 2)", false, u"函数[abs]参数个数不匹配"},
      {u"abs(1", false, u"函数[abs]参数个数不匹配"},  // never closed: no argument ends
      {u"raw(x y)", true, u""},                       // an unknown mode checks nothing
  };
  for (const CallCase& c : cases)
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckFunctionCall(t); }));
}

// A statement that is a call divides its arguments in the walk that tells
// it is a call; the answer must be the call check's own.
TEST_F(StatementTest, StatementCallsAreDividedAsTheCallCheckDivides) {
  const ParamDef integer{ParamElement, e_const_integer};
  checker.AddFunction(MakeFunctionDef(u"eight", return_integer,
                                      {integer, integer, integer, integer, integer, integer, integer, integer}));
  FunctionDef nine = MakeFunctionDef(u"nine", return_integer, {integer});
  nine.paramCount = 9;  // more slots than a FunctionDef holds
  checker.AddFunction(nine);
  const char16_t* const texts[] = {
      u"abs()",
      u"abs( )",
      u"abs(1, 2)",
      u"abs((1, 2))",
      u"concat(\"a,b\", \"c)d\")",
      u"concat(\"a\", {1, 2})",
      u"concat(\"a\" , \"b\" )",
      u"round(1}, 2)",
      u"eight(1, 2, 3, 4, 5, 6, 7, 8)",
      u"eight(1, 2, 3, 4, 5, 6, 7)",
      u"eight(1, 2, 3, 4, 5, 6, 7, 8, 9)",
      u"eight(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)",
      u"nine(1, 2, 3, 4, 5, 6, 7, 8, 9)",
      u"today()",
      u"iif(x.a>1, 2, \"(\")",
  };
  for (const char16_t* text : texts) {
    checker.m_strError.Empty();
    const bool call = checker.CheckFunctionCall(text);
    const CString callError = checker.m_strError;
    checker.m_strError.Empty();
    EXPECT_EQ(checker.CheckExpression(text, ContextPlain), call) << Show(text);
    EXPECT_EQ(Show(checker.m_strError), Show(callError)) << Show(text);
  }
}

TEST_F(StatementTest, ElementParametersNameTheirKind) {
  const CallCase cases[] = {
      {u"left(\"ab\", 1)", true, u""},
      {u"left(ab, 1)", false, u"函数[left]参数元素[1]错误 可能缺少\" \""},
      {u"left(\"ab\", x)", false, u"函数[left]参数元素[2]错误"},
      {u"left(x, y)", false, u"函数[left]参数元素[1]错误 可能缺少\" \""},  // the first refusal ends the check
      {u"iskey(TRUE)", true, u""},
      {u"iskey(true)", false, u"函数[iskey]参数元素[1]错误 可能参数为非关键字内容"},
      {u"isnull(@g.x)", true, u""},
      {u"abs(x y)", false, u"函数[abs]参数元素[1]错误"},
      {u"abs( abs(x.a) )", true, u""},
      // The round rule: no "-" in a round argument; other functions may take one.
      {u"round(-2, 0)", false, u"函数[round]参数元素[1]为负值"},
      {u"round(2.5, -1)", false, u"函数[round]参数元素[2]为负值"},
      {u"round(2.5, 1)", true, u""},
      {u"abs(-2)", true, u""},
  };
  for (const CallCase& c : cases)
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckFunctionCall(t); }));

  // The negative-value message is written only into an empty error.
  checker.m_strError = u"earlier";
  EXPECT_FALSE(checker.CheckFunctionCall(u"round(-2, 0)"));
  EXPECT_EQ(Show(checker.m_strError), "earlier");
}

TEST_F(StatementTest, FormalParametersPutTheirPrefixInFrontOnce) {
  const CallCase cases[] = {
      {u"setv(x.a, ?x.b+1)", true, u""},
      {u"setv(x.a, 5)", true, u""},
      {u"setv(x.a, x.b+1)", false, u"函数[setv]形参表达式错误：作为表达式参数缺少前缀修饰符？"},
      // A bare call writes nothing of its own: the slot's message is set.
      {u"setv(x.a, abs(1))", false, u"函数[setv]形参参数[2]错误"},
      {u"setv(x.a, ?abs(x y))", false, u"函数[setv]形参表达式错误：函数[abs]参数元素[1]错误"},
      // Nested: the prefix is not put in front twice.
      {u"setv(x.a, ?setv(x.b, x.c+1))", false, u"函数[setv]形参表达式错误：作为表达式参数缺少前缀修饰符？"},
  };
  for (const CallCase& c : cases)
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckFunctionCall(t); }));
}

TEST_F(StatementTest, ExpressionParametersPutTheirPrefixInFrontEveryTime) {
  const CallCase cases[] = {
      {u"iif(1, ?abs(1), x.a+2)", true, u""},
      {u"iif(1, abs(1), 2)", false, u"函数[iif]参数[2]错误,出错提示： [abs]函数做为表达式参数缺少?"},
      {u"iif(1, 2, x y)", false,
       u"函数[iif]参数[3]错误,出错提示： 语句错误[x y]可能是缺少（）或\" .\" 无法识别类型做运算"},
      {u"iif(1, ?iif(1, ?abs(x y), 2), 2)", false,
       u"函数[iif]参数[2]错误,出错提示： 函数[iif]参数[2]错误,出错提示： 函数[abs]参数元素[1]错误"},
      // A group whose condition is refused without a message: the slot's
      // own message is set.
      {u"iif(1, #{-> 计算税额(1) : 1;}, 2)", false, u"函数[iif]参数[2]错误"},
  };
  for (const CallCase& c : cases)
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckFunctionCall(t); }));
}

TEST_F(StatementTest, ConditionParametersFallBackToTheirElementKinds) {
  const CallCase cases[] = {
      {u"iif(x.a>1, 1, 2)", true, u""},
      {u"iif(5, 1, 2)", true, u""},
      {u"iif(isnull(x.a) || x.b==2, 1, 2)", true, u""},
      {u"iif(x y, 1, 2)", false, u"函数[iif]参数[1]错误"},
      {u"iif(left(\"a\", 1), 1, 2)", false, u"函数[iif]参数[1]错误"},
      // Refused as a condition (no truth value) but accepted as a call.
      {u"when(left(\"a\", 1))", true, u"条件体内函数非BOOL类型"},
  };
  for (const CallCase& c : cases)
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckFunctionCall(t); }));
}

TEST_F(StatementTest, StringArgumentsAreRecordedAndTheLastTakenOut) {
  const struct {
    const char16_t* before;
    const char16_t* text;
    bool ok;
    const char16_t* after;
  } cases[] = {
      {u"", u"left(\"abc\", 1)", true, u""},
      {u"", u"concat(\"a\", \"b\")", true, u"|a|"},
      {u"", u"concat(\"b\", \"b\")", true, u""},       // every occurrence goes
      {u"", u"concat(\"ab\", \"b\")", true, u"|a"},    // a suffix of another content too
      {u"", u"concat(\"bx\", \"b\")", true, u"|bx|"},  // a prefix of another content stays
      {u"", u"concat(\"税率 and more\", \"a longer second content\")", true, u"|税率 and more|"},
      {u"", u"format(\"xyz\")", true, u""},       // an expression slot of exactly strings
      {u"", u"iif(1, \"s\", 2)", true, u""},      // other expression slots record nothing
      {u"", u"concat(\"a\", 5)", false, u"|a|"},  // a refused check keeps its records
      {u"|q|", u"concat(\"a\", \"b\")", true, u"|q|a|"},
      // Only the part that this call added is searched.
      {u"|b|", u"concat(\"a\", \"b\")", true, u"|b|a|"},
      // Nested: the inner call takes out its last content, the outer its own.
      {u"", u"pair(\"a\", ?pair(\"b\", \"c\"))", true, u"|b|"},
  };
  for (const auto& c : cases) {
    checker.m_strStringArgs = c.before;
    checker.m_strError.Empty();
    EXPECT_EQ(checker.CheckFunctionCall(c.text), c.ok) << Show(c.text) << " " << Show(checker.m_strError);
    EXPECT_EQ(Show(checker.m_strStringArgs), Show(c.after)) << Show(c.text);
  }
}

TEST_F(StatementTest, ScriptFunctionCallsAsElements) {
  const struct {
    const char16_t* text;
    bool ok;
    const char16_t* message;
  } cases[] = {
      {u"#{->x.a>1:abs(1);}", false, u""},
      {u"", false, u""},
      {u"计算税额(1)(2)", false, u""},
      {u"计算税额", false, u""},
      {u"计算税额(1", false, u""},
      {u"a)", false, u"无法获取函数名"},
      {u"nosuch(1)", false, u"函数[nosuch]与系统函数不匹配"},
      {u"计算总额(1)", false, u"提示警告：存在[计算总额]自身调用的情况"},
      {u"计算税额(\"a\", 1.5, 2, TRUE, x.a)", true, u""},
      {u"计算税额()", true, u""},
      {u"计算税额(x.a+x.b)", false, u"函数[计算税额]参数错误"},
      {u"计算税额(1,2,3,4,5,6,7,8,9,10,11,12)", true, u""},
      {u"计算税额(1,2,3,4,5,6,7,8,9,10,11,12,13)", false, u"函数[计算税额]参数错误"},
      {u"abs(1)", true, u""},
  };
  for (const auto& c : cases) {
    CEleFilterCheck check(&checker);
    CString message;
    checker.m_strError.Empty();
    EXPECT_EQ(check.Check(c.text, &message), c.ok) << Show(c.text);
    EXPECT_EQ(Show(message), Show(c.message)) << Show(c.text);
    EXPECT_TRUE(checker.m_strError.IsEmpty()) << Show(c.text);
  }
  // A system function goes to the call check, which writes m_strError.
  CEleFilterCheck check(&checker);
  CString message;
  EXPECT_FALSE(check.Check(u" abs(x y) ", &message));
  EXPECT_EQ(Show(message), "");
  EXPECT_EQ(Show(checker.m_strError), "函数[abs]参数元素[1]错误");
}

// The table may change between two checks: a function removed, replaced,
// or removed and added again is looked up anew by the calls nested in the
// next check.
TEST_F(StatementTest, NestedCallsSeeTheTableAsItIsNow) {
  const auto check = [&](const CString& t) { return checker.CheckExpression(t, ContextPlain); };
  const CString operand = u"abs(\"s\")+1";
  const CString nested = u"abs(abs(x.b))";
  EXPECT_TRUE(Expect(operand, false, u"函数[abs]参数元素[1]错误", check));
  EXPECT_TRUE(Expect(nested, true, u"", check));

  checker.m_mapFunctions.erase(u"abs");
  EXPECT_TRUE(Expect(operand, false, u"语句错误[abs(\"s\")]可能是缺少（）或\" .\" 无法识别类型做运算", check));

  checker.AddFunction(MakeFunctionDef(u"abs", return_float, {{ParamElement, e_const_string}}));
  EXPECT_TRUE(Expect(operand, true, u"", check));
  EXPECT_TRUE(Expect(nested, false, u"函数[abs]参数元素[1]错误 可能缺少\" \"", check));

  checker.m_mapFunctions.erase(u"abs");
  checker.AddFunction(
      MakeFunctionDef(u"abs", return_float, {{ParamElement, kqstest::kNumberOrMember | e_filter_func}}));
  EXPECT_TRUE(Expect(operand, false, u"函数[abs]参数元素[1]错误", check));
  EXPECT_TRUE(Expect(nested, true, u"", check));
}

}  // namespace
