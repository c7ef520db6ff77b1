// The recognizer in front of the rules changes nothing: with it and without
// it every statement gets the same answer, the same m_strError and the same
// m_strStringArgs, in every context and whatever the caller left in them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "checker/Recognizer.h"
#include "checker/SyntaxChecker.h"
#include "tests/checker/StatementFixture.h"
#include "tests/checker/StatementGenerator.h"

namespace {

using kqstest::Show;
using namespace std::string_view_literals;

struct Outcome {
  bool ok;
  CString error;
  CString strings;
  bool operator==(const Outcome& o) const { return ok == o.ok && error == o.error && strings == o.strings; }
};

// What the caller may have left in the checker before a check.
struct Start {
  const char16_t* error;
  const char16_t* strings;
};
const Start kStarts[] = {{u"", u""}, {u"earlier", u"|kept|"}};

Outcome RunCheck(CSyntaxChecker& checker, const CString& text, ExprContext context, bool fast, const Start& start) {
  checker.m_bFastPath = fast;
  checker.m_strError = start.error;
  checker.m_strStringArgs = start.strings;
  const bool ok = checker.CheckExpression(text, context);
  return {ok, checker.m_strError, checker.m_strStringArgs};
}

std::string Describe(const Outcome& o) {
  return std::string(o.ok ? "true" : "false") + " [" + Show(o.error) + "] [" + Show(o.strings) + "]";
}

class RecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override { kqstest::FillExampleTables(checker); }

  // Both paths, every context and start; true when the recognizer answered
  // the plain context from an empty start.
  ::testing::AssertionResult Same(const std::u16string& statement) {
    const CString text(statement);
    for (ExprContext context : {ContextPlain, ContextFormalParam, ContextExprParam}) {
      for (const Start& start : kStarts) {
        const Outcome rules = RunCheck(checker, text, context, false, start);
        const Outcome fast = RunCheck(checker, text, context, true, start);
        if (!(rules == fast))
          return ::testing::AssertionFailure() << "[" << Show(text) << "] in context " << context << ": rules "
                                               << Describe(rules) << ", with the recognizer " << Describe(fast);
      }
    }
    return ::testing::AssertionSuccess();
  }

  bool Recognized(const std::u16string& statement, ExprContext context = ContextPlain) {
    checker.m_strError.Empty();
    checker.m_strStringArgs.Empty();
    return recognizer::Accepts(checker, statement, context);
  }

  CSyntaxChecker checker;
};

// Statements of the common shapes are answered by the recognizer, with the
// effects the rules have.
TEST_F(RecognizerTest, AnswersTheCommonShapes) {
  const char16_t* const kStatements[] = {
      u"order.total+order.qty*2",
      u"?order.qty*order.price - -1 / (order.tax+1.25)",
      u"x.a;",
      u"@sys.user",
      u"a.b.c+1",
      u"SetValue(order.total, ?order.qty*order.price+1)",
      u"SetValue(@global.limit, \"gold\")",
      u"SetValue(order.total, 12.50)",
      u"SetValue(order.total, ?Len(\"abc\") + 1)",
      u"SetValue(order.total, ?IIf(order.qty > 1 && (order.tax == 2), ?order.qty+1, \"none\"))",
      u"Compute(order.total, ?order.qty - 1)",
      u"Trim(Trim(order.name))",
      u"DateAdd(DAY, 10, Today())",
      u"Sum(order.a, order.b, \"anything at all\")",
      u"Contains(order.name, \"call first\")",
      u"Note(\"a\", \"b\")",
      u"#{ -> order.qty >= 10 || IsEmpty(@sys.user) : SetValue(order.rate, 2);\n -> : SetValue(order.rate, 1); }",
      u"?#{ -> InRange(order.qty, 1~9) : #{ -> order.tax < 1 : SetValue(x.a, 1); }; }",
      u"->x",
      // Operands and arguments the rules take for members.
      u"SetValue(order.total, order.qty+1)",
      u"Trim(1.5)+1",
  };
  for (const char16_t* statement : kStatements) {
    EXPECT_TRUE(Recognized(statement)) << Show(statement);
    EXPECT_TRUE(Same(statement));
  }
  // The last string argument of a call is taken out again: only "a" stays.
  EXPECT_TRUE(Recognized(u"Note(\"a\", \"b\")"));
  EXPECT_EQ(Show(checker.m_strStringArgs), "|a|");
}

// Texts the recognizer does not follow, or that the rules refuse, are left
// to the rules, and the checker is left as it was.
TEST_F(RecognizerTest, LeavesTheRestToTheRules) {
  const char16_t* const kStatements[] = {
      u"",
      u"?5",
      u"x.a++1",
      u"/* c */ x.a",
      u"x.a^1",
      u"x.a==1",
      u"SetValue(order.total, ?round(-2))",
      u"IsEmpty(order.qty);",
      u"#{ -> : SetValue(x.a, 1); -> : SetValue(x.a, 2); }",
      u"Left(\"abc\", 1)(2)",
      u"$script(1)",
      u"Compute(order.total, order.qty - 1)",
  };
  for (const char16_t* statement : kStatements) {
    checker.m_strStringArgs = u"|kept|";
    checker.m_strError = u"earlier";
    EXPECT_FALSE(recognizer::Accepts(checker, statement, ContextPlain)) << Show(statement);
    EXPECT_EQ(Show(checker.m_strStringArgs), "|kept|") << Show(statement);
    EXPECT_EQ(Show(checker.m_strError), "earlier") << Show(statement);
    EXPECT_TRUE(Same(statement));
  }
  // The operator marking takes a NUL before a "-" for nothing at all, so
  // the "-" is unary there: the rules refuse what a reading that took the
  // NUL for an operand character would accept.
  const std::u16string nul(u"x.a\0- -1", 8);
  EXPECT_FALSE(Recognized(nul));
  EXPECT_TRUE(Same(nul));
  // Other texts holding a NUL, refused and accepted by the rules.
  const std::u16string_view kNulStatements[] = {
      u"@.\uFFFD\0-."sv, u"x.a\0-1"sv, u"1-\0-1"sv, u"x.a\0+1"sv, u"SetValue(x.a, \0-1)"sv, u"#{->x.a\0-1:1;}"sv,
  };
  for (const std::u16string_view statement : kNulStatements) {
    EXPECT_FALSE(Recognized(std::u16string(statement))) << Show(CString(statement));
    EXPECT_TRUE(Same(std::u16string(statement)));
  }
}

// An element slot's argument that is one token is read apart from the
// operator reading: the white space around it, what follows it and what
// stands in its place give the same outcome both ways.
TEST_F(RecognizerTest, SameOutcomeAroundALoneArgument) {
  const std::u16string kStatements[] = {
      u"IsEmpty(order.qty)",
      u"IsEmpty( \t order.qty \r\n)",
      u"IsEmpty(\u3000order.qty)",  // white space beyond ASCII before
      u"IsEmpty(order.qty\u3000)",  // and after
      u"IsEmpty(order.qty\v)",      // white space the marking keeps
      u"IsEmpty(\forder.qty)",
      u"IsEmpty(order.qty ;)",
      u"IsEmpty(order.qty;)",
      u"IsEmpty(?order.qty)",
      u"IsEmpty(Trim (order.name))",  // a call after all
      u"IsEmpty(order.qty order.tax)",
      u"IsEmpty(order.qty,)",
      u"IsEmpty()",
      u"IsEmpty( )",
      u"IsEmpty(-1)",
      u"IsEmpty(12)",
      u"IsEmpty(@sys.user)",
      u"IsEmpty(计算.总额)",
      u"IsEmpty(order.qty",
      std::u16string(u"IsEmpty(order.qty\0)", 19),
      u"Contains(order.name , \"x\")",
      u"Contains(order.name\t,\"x\")",
      u"InRange(order.qty, 1~9)",
      // A quoted string as the whole argument.
      u"Len(\"a\")",
      u"Len( \"a\" \t)",
      u"Len(\"\")",
      u"Len(\"a, b\")",
      u"Len(\"a(b)\")",
      u"Len(\"a)b(\")",
      u"Len(\"{a}\")",
      u"Len(\"}a{\")",
      u"Len(\"a+b\")",
      u"Len(\"a--b\")",
      u"Len(\"a<b\")",
      u"Len(\"a^b\")",
      u"Len(\"a\" \"b\")",
      u"Len(\"a\"b)",
      u"Len(\"a\"+\"b\")",
      u"Len(\"a\u3000\")",
      u"Len(\"a\"\u3000)",
      u"Len(\"a)",
      u"Len(\"a\",)",
      u"Concat(\"(a)\", order.name)",
      u"Concat(\"a)\", \"(b\")",
      u"Contains(order.name, \"x\"  )",
      u"SetValue(\"a.b\", 1)",
      // In the slots of expressions and formal parameters, where the
      // operator check's answer on the one operand counts.
      u"SetValue(order.a, 3)",
      u"SetValue(order.a, 3 )",
      u"SetValue(order.a, 01)",
      u"SetValue(order.a, 1.)",
      u"SetValue(order.a, 1.50)",
      u"SetValue(order.a, order.b)",
      u"SetValue(order.a, a..b)",
      u"SetValue(order.a, .a)",
      u"SetValue(order.a, a.b.)",
      u"SetValue(order.a, ab)",
      u"SetValue(order.a, @g.x)",
      u"SetValue(order.a, @g)",
      u"SetValue(order.a, \"x\")",
      u"SetValue(order.a, \"a+b\")",
      u"SetValue(order.a, \"\")",
      u"Compute(order.a, 3)",
      u"Compute(order.a, order.b)",
      u"Compute(order.a, a..b)",
      u"Compute(order.a, \"s\")",
      u"Compute(order.a, 1.50 )",
      u"IIf(order.qty > 1, 1, \"none\")",
      u"IIf(order.qty > 1, order.b, a..b)",
      u"Max(1, order.b)",
  };
  for (const std::u16string& statement : kStatements) EXPECT_TRUE(Same(statement));
  EXPECT_TRUE(Recognized(u"IsEmpty( \t order.qty \r\n)"));
}

// Calls whose arguments are not checked, and condition arguments, hold
// text the operator reading passes over; the operator check acts on
// characters there where the call is not the whole of its place. Each kind
// of such character, in each place, gives the same outcome both ways.
TEST_F(RecognizerTest, SameOutcomeAroundTextThatIsNotRead) {
  const char16_t* const kInsides[] = {
      u"order.a", u"order.a < 1", u"x^y", u"a|b", u"a&&b", u"!x", u"a=b",   u"a+-b",
      u"a--b",    u"a*=b",        u"{x}", u"}{",  u"{",    u"a}", u"\"{\"", u"\"x}\", \"{y\"",
  };
  const char16_t* const kPlaces[] = {
      u"Sum(%)",
      u"Sum(%) + 1",
      u"order.b * Sum(%)",
      u"order.b + (Sum(%))",
      u"(Sum(%) - 1) / 2",
      u"SetValue(order.b, ?Sum(%))",
      u"SetValue(order.b, ?Sum(%) + 1)",
      u"SetValue(order.b, ?(Sum(%)))",
      u"SetValue(order.b, ?IIf(%, ?order.c+1, 2))",
      u"SetValue(order.b, ?IIf(%, ?order.c+1, 2) + 1)",
      u"Compute(order.b, ?Trim(Sum(%)) + order.c)",
      u"Sum(%, \"x{\", \"}\") - 1",
      u"#{ -> order.c > 1 : SetValue(order.b, ?Sum(%)+1); }",
  };
  for (const char16_t* place : kPlaces) {
    for (const char16_t* inside : kInsides) {
      std::u16string statement(place);
      statement.replace(statement.find(u'%'), 1, inside);
      EXPECT_TRUE(Same(statement));
    }
  }
  // A call that is its whole place is not marked; one inside an operator
  // expression is, where it holds what the operator check acts on.
  EXPECT_TRUE(Recognized(u"Sum(order.a < 1)"));
  EXPECT_TRUE(Recognized(u"SetValue(order.b, ?IIf(order.a < 1, ?order.c+1, 2))"));
  EXPECT_TRUE(Recognized(u"Sum(order.a) + 1"));
  EXPECT_FALSE(Recognized(u"Sum(order.a < 1) + 1"));
  EXPECT_FALSE(Recognized(u"order.b + (Sum(x^y))"));
}

// Statements nested about as deep as the recognizer reads, short and long,
// in every form of nesting (a group deeper than it reads is left to the
// rules by its first walk): the same outcome both ways.
TEST_F(RecognizerTest, SameOutcomeAroundTheDepthItReads) {
  const auto repeat = [](std::u16string_view unit, int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
  };
  for (int depth : {10, 11, 12, 23, 24, 25, 26, 40}) {
    for (const std::u16string& pad : {std::u16string(), u"order.long_member_name_" + repeat(u"x", 100)}) {
      const std::u16string statements[] = {
          repeat(u"(", depth) + u"order.a" + pad + repeat(u")", depth) + u"+1",
          repeat(u"Trim(", depth) + u"order.a" + pad + repeat(u")", depth),
          u"SetValue(order.b, " + repeat(u"?IIf(order.a > 1, ", depth) + u"?order.a+1" + pad + repeat(u", 1)", depth) +
              u")",
          u"IIf(" + repeat(u"(", depth) + u"order.a > 1" + repeat(u")", depth) + u", ?order.a" + pad + u"+1, 1)",
          repeat(u"#{ -> 1 : ", depth) + u"SetValue(order.a" + pad + u", 1);" + repeat(u" }", depth),
          u"Sum(" + repeat(u"(", depth) + pad + repeat(u")", depth) + u")",
          u"\"" + repeat(u"{", depth) + u"\"" + pad,
      };
      for (const std::u16string& statement : statements) EXPECT_TRUE(Same(statement));
    }
  }
}

// Generated statements, valid and with characters changed: the same
// outcome both ways. Most valid ones are answered by the recognizer.
TEST_F(RecognizerTest, GeneratedStatementsGetTheSameOutcome) {
  kqstest::CStatementGenerator generator(20261224);
  int accepted = 0;
  int answered = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::u16string valid = generator.Valid();
    ASSERT_TRUE(Same(valid));
    if (RunCheck(checker, valid, ContextPlain, false, kStarts[0]).ok) {
      ++accepted;
      answered += Recognized(valid) ? 1 : 0;
    }
    ASSERT_TRUE(Same(generator.Mutated()));
  }
  std::printf("valid statements accepted: %d, answered by the recognizer: %d (%.1f %%)\n", accepted, answered,
              accepted ? 100.0 * answered / accepted : 0.0);
  EXPECT_GT(answered, accepted * 9 / 10);
}

// The checks of the other tests' table, on the statements they use.
TEST(RecognizerFixtureTable, SameOutcomeOnTheFixtureTable) {
  CSyntaxChecker checker;
  kqstest::FillTables(checker);
  const char16_t* const kStatements[] = {
      u"abs(abs(x.a))",     u"round(1.5, 2)",   u"left(\"a\", 1)",         u"concat(\"a\", \"b\")",
      u"iskey(TRUE)",       u"format(\"x\")",   u"pair(\"a\", \"b\")",     u"sum(x.a+1)",
      u"setv(x.a, ?x.b+1)", u"let(?x.a)",       u"iif(x.a>1, x.b, \"c\")", u"when(isnull(x.a))",
      u"today()",           u"raw(anything;{)", u"?iif(1, ?x.a+1, 2)",     u"when(count(x.a)>1)",
      u"sum(\"a\")",        u"format(?x.a+1)",  u"round(-1.5, 2)",         u"abs(计算总额(1))",
  };
  for (const char16_t* statement : kStatements) {
    for (ExprContext context : {ContextPlain, ContextFormalParam, ContextExprParam}) {
      for (const Start& start : kStarts) {
        const Outcome rules = RunCheck(checker, statement, context, false, start);
        const Outcome fast = RunCheck(checker, statement, context, true, start);
        EXPECT_TRUE(rules == fast) << Show(statement) << " in context " << context << ": rules " << Describe(rules)
                                   << ", with the recognizer " << Describe(fast);
      }
    }
  }
}

}  // namespace
