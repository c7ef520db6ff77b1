// The nesting limit: a deep statement is refused with a message instead of
// overflowing the stack, and the deepest accepted nesting fits on a small
// thread stack.
#include <gtest/gtest.h>

#include <string>

#include "checker/SyntaxChecker.h"
#include "tests/checker/SmallStack.h"

namespace {

using kqstest::kSmallStack;
using kqstest::RunOnStack;

// levels parenthesised operands, each inside the last: (1+(1+(...1))).
// Each parenthesis is one level of nesting.
CString NestedSum(int levels) {
  std::u16string text;
  text.reserve(static_cast<size_t>(levels) * 4 + 1);
  for (int i = 0; i < levels; ++i) text += u"(1+";
  text += u'1';
  text.append(static_cast<size_t>(levels), u')');
  return CString(text);
}

const int kDeepest = CSyntaxChecker::kMaxNestingDepth;

TEST(Nesting, LimitIsAtLeast64) { EXPECT_GE(CSyntaxChecker::kMaxNestingDepth, 64); }

TEST(Nesting, DeepestAcceptedNestingFitsOnASmallStack) {
  bool ok = false;
  bool allConstant = false;
  CString error;
  RunOnStack(kSmallStack, [&] {
    CSyntaxChecker checker;
    ok = checker.CheckOperatorExpression(NestedSum(kDeepest), allConstant);
    error = checker.m_strError;
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(allConstant);
  EXPECT_EQ(error.ToUtf8(), "");
}

TEST(Nesting, OneLevelMoreIsRefused) {
  CSyntaxChecker checker;
  bool allConstant = true;
  EXPECT_FALSE(checker.CheckOperatorExpression(NestedSum(kDeepest + 1), allConstant));
  EXPECT_EQ(checker.m_strError.ToUtf8(), CString(u"表达式嵌套层数超过64层").ToUtf8());
}

// A million levels are refused with the nesting message, over whatever was
// there, and without exhausting even the small stack.
TEST(Nesting, MillionLevelsAreRefused) {
  const CString text = NestedSum(1000000);
  bool ok = true;
  CString error;
  RunOnStack(kSmallStack, [&] {
    CSyntaxChecker checker;
    checker.m_strError = u"earlier";
    bool allConstant = true;
    ok = checker.CheckOperatorExpression(text, allConstant);
    error = checker.m_strError;
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(error.ToUtf8(), CString(u"表达式嵌套层数超过64层").ToUtf8());
}

// Parentheses around one operand are removed in one go: they are one level,
// however many there are.
TEST(Nesting, ParenthesesAroundOneOperandAreOneLevel) {
  std::u16string text(1000000, u'(');
  text += u"x.a";
  text.append(1000000, u')');
  CSyntaxChecker checker;
  bool allConstant = true;
  EXPECT_TRUE(checker.CheckOperatorExpression(CString(text), allConstant));
  EXPECT_FALSE(allConstant);
}

// An element refused for depth is refused, although a later kind would take
// the text: f(f(...f(1.5)...)) holds one point and nothing special, so the
// member check alone accepts it.
TEST(Nesting, DepthRefusalIsNotTakenByALaterKind) {
  CSyntaxChecker checker;
  checker.AddFunction(MakeFunctionDef(u"f", return_integer, {{ParamElement, e_filter_func | e_const_float}}));
  std::u16string text;
  for (int i = 0; i < 200; ++i) text += u"f(";
  text += u"1.5";
  text.append(200, u')');
  EXPECT_TRUE(checker.CheckTypedElement(CString(text), e_const_member));
  EXPECT_FALSE(checker.CheckTypedElement(CString(text), e_filter_func | e_const_member));
  EXPECT_EQ(checker.m_strError.ToUtf8(), CString(u"表达式嵌套层数超过64层").ToUtf8());
}

// An integer argument meets the depth limit where any other constant
// expression in its place would: calls nested in operands down to f(1) are
// answered as those down to f(1+1), accepted and refused at the same depth
// and with the same message, for expression and formal arguments alike. An
// operator outside all calls adds no level.
TEST(Nesting, IntegerArgumentMeetsTheLimitLikeAnyExpression) {
  CSyntaxChecker checker;
  checker.AddFunction(MakeFunctionDef(u"f", return_integer, {{ParamExpression, e_filter_func | e_const_integer}}));
  checker.AddFunction(MakeFunctionDef(u"g", return_integer, {{ParamElement, e_const_member}, {ParamFormal, 0}}));
  struct Shape {
    const char16_t* open;  // one level, around the next
    const char16_t* innermost;
    const char16_t* innermostExpression;
  };
  const Shape shapes[] = {{u"f(1+", u"f(1)", u"f(1+1)"}, {u"g(x.a, ?1+", u"g(x.a, 1)", u"g(x.a, 1+1)"}};
  for (const Shape& shape : shapes) {
    for (int levels = 58; levels <= 70; ++levels) {
      // levels calls in all, the innermost one included.
      std::u16string outer = levels % 2 ? u"1+" : u"";
      for (int i = 1; i < levels; ++i) outer += shape.open;
      const std::u16string close(static_cast<size_t>(levels - 1), u')');
      checker.m_strError.Empty();
      const bool integer = checker.CheckExpression(CString(outer + shape.innermost + close), ContextPlain);
      const std::string integerError = checker.m_strError.ToUtf8();
      checker.m_strError.Empty();
      const bool expression = checker.CheckExpression(CString(outer + shape.innermostExpression + close), ContextPlain);
      EXPECT_EQ(integer, expression) << levels;
      EXPECT_EQ(integerError, checker.m_strError.ToUtf8()) << levels;
      EXPECT_EQ(integer, levels <= CSyntaxChecker::kMaxNestingDepth) << levels;
    }
  }
}

// A refusal for depth ends with its statement: the same checker checks the
// next statement, and the next element, as if it were new.
TEST(Nesting, NextCheckStartsAfresh) {
  CSyntaxChecker checker;
  bool allConstant = true;
  ASSERT_FALSE(checker.CheckOperatorExpression(NestedSum(100), allConstant));
  checker.m_strError.Empty();
  EXPECT_TRUE(checker.CheckTypedElement(u"5", e_const_string | e_const_integer));
  EXPECT_TRUE(checker.CheckOperatorExpression(NestedSum(kDeepest), allConstant));
  EXPECT_EQ(checker.m_strError.ToUtf8(), "");
}

}  // namespace
