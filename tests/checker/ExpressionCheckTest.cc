// Statement classification, the affix rule, block comments and the
// expression check in its three contexts.
#include <gtest/gtest.h>

#include "tests/checker/StatementFixture.h"

namespace {

using kqstest::Show;
using kqstest::StatementTest;

// One statement with what must be left of it after stripping, the affixes that were taken off, and
// the form that was recognized.
struct ClassifyCase {
  const char16_t* text;
  const char16_t* body;
  // A bit set: AffixPrefix is 1 for a leading "?", AffixSuffix is 2 for a trailing ";", and 3
  // means both were removed.
  int32_t affixes;
  int32_t form;
};

TEST_F(StatementTest, ClassifyStatementStripsAffixesAndTellsTheForm) {
  const ClassifyCase cases[] = {
      {u" ?x.a ; ", u"x.a", 3, FormExpression},
      {u"??x", u"?x", AffixPrefix, FormExpression},
      {u"x;;", u"x;", AffixSuffix, FormExpression},
      {u"？x.a", u"？x.a", 0, FormExpression},  // the full-width question mark is no prefix
      {u"?", u"", AffixPrefix, FormExpression},
      {u"->x", u"->x", 0, FormBranch},
      {u"?->x;", u"->x", 3, FormBranch},
      {u"->", u"->", 0, FormExpression},
      {u"abs(1)", u"abs(1)", 0, FormCall},
      {u"?abs(1);", u"abs(1)", 3, FormCall},
      {u"abs(1", u"abs(1", 0, FormCall},
      {u"abs (1)", u"abs (1)", 0, FormExpression},
      {u"g(1)", u"g(1)", 0, FormExpression},
      {u"abs(1)+abs(2)", u"abs(1)+abs(2)", 0, FormExpression},
      {u"abs(1)(2)", u"abs(1)(2)", 0, FormExpression},
      {u"(1)", u"(1)", 0, FormExpression},
      {u"#{-> x.a>1 : 1;}", u"#{-> x.a>1 : 1;}", 0, FormGroup},
      {u"?#{-> x.a-1 : 1;};", u"#{-> x.a-1 : 1;}", 3, FormGroup},
      {u"#{->a}+#{->b}", u"#{->a}+#{->b}", 0, FormExpression},
      {u"#{->a}+1", u"#{->a}+1", 0, FormExpression},
      {u"#{-> a--b : 1;}", u"#{-> a--b : 1;}", 0, FormExpression},
  };
  for (const ClassifyCase& c : cases) {
    // ClassifyStatement cuts the text in place, so it gets a copy and the row keeps the original
    // for the failure message.
    CString text = c.text;
    // -1 is no valid affix value, so a path that forgets to set the result shows up even where 0
    // is expected.
    int32_t affixes = -1;
    EXPECT_EQ(checker.ClassifyStatement(text, affixes), c.form) << Show(c.text);
    EXPECT_EQ(Show(text), Show(c.body)) << Show(c.text);
    EXPECT_EQ(affixes, c.affixes) << Show(c.text);
  }
}

// The answer depends on what follows the point where the first parenthesis closes. In "f(a)(b)" it
// closes after "a" and more text follows, so the call is not whole. In "f(a" it does not close at
// all and nothing can follow, which is why an unclosed call still counts as whole.
TEST(StatementHelpers, IsWholeCallWhenTheFirstParenthesisClosesLast) {
  const struct {
    const char16_t* text;
    bool whole;
  } cases[] = {
      {u"f(a)", true},       {u"f((a)+(b))", true}, {u" f(a) ", true},
      {u"f(a", true},        {u"f)(a)", true},  // a ")" that closes nothing is passed over
      {u"f(a)+g(b)", false}, {u"f(a)(b)", false},   {u"f(a) x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWholeCall(c.text), c.whole) << Show(c.text);
}

// The inside is taken out and trimmed only if both "#{" and "}" are there. With either missing,
// the text comes back as it was, so a caller cannot tell from the result alone that braces were
// removed.
TEST(StatementHelpers, StripGroupBracesTakesTheInside) {
  const struct {
    const char16_t* text;
    const char16_t* inside;
  } cases[] = {
      {u"  #{ ->a }  ", u"->a"}, {u"#{}", u""}, {u"#{", u"#{"}, {u"{->a}", u"{->a}"}, {u"#{->a", u"#{->a"},
  };
  for (const auto& c : cases) {
    CString text = c.text;
    StripGroupBraces(text);
    EXPECT_EQ(Show(text), Show(c.inside)) << Show(c.text);
  }
}

TEST(StatementHelpers, StripBlockCommentDropsTheFirstCommentAndWhatPrecedesIt) {
  const struct {
    const char16_t* text;
    const char16_t* stripped;
  } cases[] = {
      {u"/* c */ x.a", u" x.a"},
      {u"x /* c */ 5", u" 5"},
      {u"  /**/x  ", u"x"},
      // The walk goes on after the cut, so a second comment may stay.
      {u"/*a*/ /*b*/ 9", u" /*b*/ 9"},
      {u"/*a*//*b*/9", u"/*b*/9"},
      // Nested comments: only the outermost "*/" cuts.
      {u"/* a /* b */ c */ x", u" x"},
      // "/*/" opens but does not close.
      {u"/*/ x */y", u"y"},
      {u"/* x.a", u"/* x.a"},
      {u"*/ x", u"*/ x"},
      {u"x */ y /* z", u"x */ y /* z"},
  };
  for (const auto& c : cases) {
    CString text = c.text;
    StripBlockComment(text);
    EXPECT_EQ(Show(text), Show(c.stripped)) << Show(c.text);
  }
}

// A refusal here is not yet a refusal by CheckExpression: a plain expression with only the suffix
// does not fit in this table, yet "x.a;" is accepted in the test of CheckExpression below. The
// last two rows show that a form or context without a rule fits no affixes at all.
TEST(StatementHelpers, CheckAffixesTable) {
  // For each form and context, whether the affix bits 0, 1, 2 and 3 fit.
  const struct {
    int32_t form;
    ExprContext context;
    // Position n answers for affix value n, so "-+--" means that only a lone prefix fits. Each
    // string needs four characters because the loop indexes it directly.
    const char* fits;
  } cases[] = {
      {FormExpression, ContextPlain, "-+--"},
      {FormExpression, ContextFormalParam, "-+--"},
      {FormExpression, ContextExprParam, "-+--"},
      {FormCall, ContextPlain, "+---"},
      {FormCall, ContextFormalParam, "-+--"},
      {FormCall, ContextExprParam, "-+--"},
      {FormGroup, ContextPlain, "++--"},
      {FormGroup, ContextFormalParam, "-+--"},
      {FormGroup, ContextExprParam, "+---"},
      {FormBranch, ContextPlain, "++++"},
      {FormBranch, ContextFormalParam, "++++"},
      {FormBranch, ContextExprParam, "++++"},
      {0, ContextPlain, "----"},
      {FormCall, static_cast<ExprContext>(2), "----"},
  };
  for (const auto& c : cases)
    for (int32_t affixes = 0; affixes < 4; ++affixes)
      EXPECT_EQ(CheckAffixes(c.form, c.context, affixes), c.fits[affixes] == '+')
          << "form " << c.form << " context " << c.context << " affixes " << affixes;
}

// An empty error in a row with ok false is a real expectation: the text is refused and no message
// is written.
struct ExpressionCase {
  const char16_t* text;
  ExprContext context;
  bool ok;
  const char16_t* error;
};

const char16_t kGroup[] = u"#{-> x.a>1 : 1;}";

TEST_F(StatementTest, CheckExpressionAppliesTheAffixRuleOfEachFormAndContext) {
  const ExpressionCase cases[] = {
      {u"", ContextPlain, false, u"函数体表达式为空"},
      {u"", ContextFormalParam, false, u"函数体表达式为空"},
      {u"", ContextExprParam, false, u"函数体表达式为空"},
      {u"   ", ContextPlain, false, u"可能存在非法运算符"},  // blanks pass the first step
      // Expressions.
      {u"?5", ContextPlain, false, u"全是常量却带前缀?"},
      {u"?5", ContextFormalParam, false, u"全是常量却带前缀?"},
      {u"?5", ContextExprParam, false, u"全是常量却带前缀?"},
      {u"?5;", ContextPlain, true, u""},
      {u"5", ContextFormalParam, true, u""},
      {u"x.a", ContextFormalParam, false, u"作为表达式参数缺少前缀修饰符？"},
      {u"x.a;", ContextFormalParam, false, u"作为表达式参数缺少前缀修饰符？"},
      {u"?x.a", ContextFormalParam, true, u""},
      {u"x.a;", ContextPlain, true, u""},
      {u"x.a", ContextExprParam, true, u""},
      {u"x y", ContextFormalParam, false, u"语句错误[x y]可能是缺少（）或\" .\" 无法识别类型做运算"},
      // Calls.
      {u"abs(1)", ContextPlain, true, u""},
      {u"?abs(1)", ContextPlain, false, u"[abs]函数前缀？错误"},
      {u"abs(1);", ContextPlain, false, u"[abs]函数后缀;错误"},
      {u"?abs(1);", ContextPlain, false, u"[abs]函数后缀;错误"},
      {u"?abs(1)", ContextFormalParam, true, u""},
      {u"abs(1)", ContextFormalParam, false, u""},
      {u"?abs(1);", ContextFormalParam, false, u"[abs]函数后缀;错误"},
      {u"?abs(1)", ContextExprParam, true, u""},
      {u"abs(1)", ContextExprParam, false, u"[abs]函数做为表达式参数缺少?"},
      {u"abs(1);", ContextExprParam, false, u"[abs]函数做为表达式参数缺少?"},
      {u"?abs(1);", ContextExprParam, false, u"[abs]函数做为表达式参数缺少?"},
      {u"abs(x y)", ContextPlain, false, u"函数[abs]参数元素[1]错误"},
      // Branches pass unchecked.
      {u"->x y", ContextPlain, true, u""},
      {u"?->x y;", ContextFormalParam, true, u""},
      {u"->x y", ContextExprParam, true, u""},
      // Comments.
      {u"/* c */ x.a", ContextPlain, true, u""},
      {u"x /* c */ 5", ContextPlain, true, u""},
      {u"/*a*/ /*b*/ 9", ContextPlain, false, u"存在*/非法运算符"},
  };
  // Expect passes on only the text, so the row's context reaches CheckExpression through the
  // lambda's capture.
  for (const ExpressionCase& c : cases)
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckExpression(t, c.context); }))
        << "context " << c.context;
}

// The prefix is optional in the plain context, required for a formal parameter and refused for an
// expression parameter. The last is the reverse of the rule for calls, which need the "?" there. A
// suffix is refused in all three contexts, but as a formal parameter it is reported as a missing
// prefix.
TEST_F(StatementTest, ConditionGroupsTakeThePrefixByContext) {
  // The rows join affixes to the group with "+", which needs a CString on one side; two character
  // pointers cannot be added.
  const CString group = kGroup;
  const struct {
    CString text;
    ExprContext context;
    bool ok;
    const char16_t* error;
  } cases[] = {
      {group, ContextPlain, true, u""},
      {u"?" + group, ContextPlain, true, u""},
      {group + u";", ContextPlain, false, u"前后缀检查失败确定是否有\";\"或\"？\""},
      {u"?" + group, ContextFormalParam, true, u""},
      {group, ContextFormalParam, false, u"条件组合作为表达式参数缺少？"},
      {group + u";", ContextFormalParam, false, u"条件组合作为表达式参数缺少？"},
      {group, ContextExprParam, true, u""},
      {u"?" + group, ContextExprParam, false, u"前后缀检查失败确定是否有\";\"或\"？\""},
      {group + u";", ContextExprParam, false, u"前后缀检查失败确定是否有\";\"或\"？\""},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckExpression(t, c.context); }))
        << "context " << c.context;
}

// Some messages are written only into an empty m_strError, so an earlier, more specific one
// survives. Whoever reuses a checker must empty the error first or may read the message of an
// older statement.
TEST_F(StatementTest, IfEmptyMessagesLeaveAnEarlierMessage) {
  const struct {
    const char16_t* text;
    ExprContext context;
  } cases[] = {{u"?5", ContextPlain}, {u"x.a", ContextFormalParam}};
  for (const auto& c : cases) {
    checker.m_strError = u"earlier";
    EXPECT_FALSE(checker.CheckExpression(c.text, c.context));
    EXPECT_EQ(Show(checker.m_strError), "earlier") << Show(c.text);
  }
  // Replacing messages overwrite it.
  checker.m_strError = u"earlier";
  // The messages about a call's affixes are of the other sort and replace whatever is there.
  EXPECT_FALSE(checker.CheckExpression(u"?abs(1)", ContextPlain));
  EXPECT_EQ(Show(checker.m_strError), "[abs]函数前缀？错误");
}

// ClassifyStatement alters the text it is given, so CheckExpression has to work on its own copy.
// This text has blanks and both affixes, and losing any of them in the caller's string would show.
TEST_F(StatementTest, CheckExpressionLeavesTheCallersTextAlone) {
  const CString text = u"  ?abs(1);  ";
  // The result is ignored on purpose: this call is refused for its suffix, and only the text
  // afterwards matters.
  checker.CheckExpression(text, ContextPlain);
  EXPECT_EQ(Show(text), "  ?abs(1);  ");
}

// As an element, a text must be a call or a condition group; other forms are refused without a
// message, even ones CheckExpression accepts, such as "x.a". Affixes are stripped but not judged:
// "?abs(1);" passes here and is refused by CheckExpression in the plain context.
TEST_F(StatementTest, ExpressionElementsAreCallsAndGroups) {
  const struct {
    const char16_t* text;
    bool ok;
    const char16_t* error;
  } cases[] = {
      {u"x.a", false, u""},
      {u"->x", false, u""},
      {u"1+2", false, u""},
      {u"?abs(1);", true, u""},   // checked as abs(1)
      {u"??abs(1)", false, u""},  // one "?" is stripped; ?abs is no system function
      {u"abs(x y)", false, u"函数[abs]参数元素[1]错误"},
      {kGroup, true, u""},
  };
  for (const auto& c : cases) {
    CEleExpressionCheck check(&checker);
    // A filled message shows both that the check writes nothing to it and that it does not clear
    // it. The errors in the table arrive through the checker's m_strError instead.
    CString message = u"untouched";
    EXPECT_TRUE(Expect(c.text, c.ok, c.error, [&](const CString& t) { return check.Check(t, &message); }));
    EXPECT_EQ(Show(message), "untouched");
  }
}

}  // namespace
