// The operator marking and the operator expression check.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "checker/SharedRules.h"
#include "checker/SyntaxChecker.h"

namespace {

using namespace std::string_view_literals;

std::string Show(const CString& text) { return text.ToUtf8(); }

struct MarkCase {
  const char16_t* text;
  const char16_t* marked;
};

TEST(MarkOperators, MarksTopLevelBinaryOperators) {
  const MarkCase cases[] = {
      {u"a-b*c", u"a^b^c"},
      {u"a/b+c", u"a^b^c"},
      {u"-a+(b-c)", u"-a^(b-c)"},
      {u"f(a)-b", u"f(a)^b"},
      {u"{a+b}*c", u"{a+b}^c"},
      {u"a&&b", u"a==b"},
      {u"a&b", u"a-b"},
      {u"(a&b)", u"(a&b)"},
      {u"(a--b)", u"(a==b)"},
      {u"(a---b)", u"(a==-b)"},  // left to right without overlap
      {u"#{-> a-1}", u"#{-> a-1}"},
      {u"#{->a}+#{->b}", u"#{->a}^#{->b}"},
      {u"", u""},
      // Unary minus: after an operator or at the start, read through blanks
      // in the text as changed so far.
      {u"--b", u"-^b"},
      {u"a--b", u"a^-b"},
      {u"---a", u"-^-a"},
      {u"a - -b", u"a ^ -b"},
      {u"a+ \t-b", u"a^ \t-b"},
      {u"a*\r\n-b", u"a^\r\n-b"},
      {u"a+\u3000-b", u"a^\u3000^b"},  // only space, tab, CR and LF are blanks
      {u"  -a", u"  -a"},
      {u"\t-a", u"\t-a"},
      {u"\r\n-a", u"\r\n-a"},
      {u"x.a\t\t-b", u"x.a\t\t^b"},
      // Long runs with nothing to mark, before and between operators.
      {u"abcdefghijklmnop-q", u"abcdefghijklmnop^q"},
      {u"a+          \t-b", u"a^          \t-b"},
      {u"a--------------b", u"a^-^-^-^-^-^-^-b"},  // binary and unary in turn
      // The arrow stays, and a minus after an arrow is binary.
      {u"a->b", u"a->b"},
      {u"a->-b", u"a->^b"},
      {u"a- >b", u"a^ >b"},
      // Stray brackets: the counters are carried from walk to walk.
      {u"x.a+(1", u"x.a+(1"},
      {u"x.a)+1", u"x.a)+1"},
      {u"a)+(b", u"a)+(b"},
      {u"}a+b{", u"}a+b{"},
      {u"(a))+b(", u"(a))^b("},  // the second walk opens "b(" and so restores the top level
      {u"(a)+b", u"(a)^b"},
  };
  for (const MarkCase& c : cases) {
    CString text = c.text;
    MarkOperators(text);
    EXPECT_EQ(Show(text), Show(c.marked)) << "[" << Show(c.text) << "]";
  }
}

// A NUL before a "-" or a "(" is read as nothing before it, as at the start
// of the text, whether or not the brackets balance: a stray bracket after
// the sign changes nothing about it.
TEST(MarkOperators, ReadsANulAsNothingBefore) {
  const struct {
    std::u16string_view text;
    std::u16string_view marked;
  } cases[] = {
      {u"a\0-b"sv, u"a\0-b"sv},
      {u"\0-b"sv, u"\0-b"sv},
      {u"a\0 \t-b"sv, u"a\0 \t-b"sv},
      {u"a\0-b-c"sv, u"a\0-b^c"sv},
      {u"a-\0-b"sv, u"a^\0-b"sv},
      {u"\0a-b"sv, u"\0a^b"sv},
      {u"a\0+b"sv, u"a\0^b"sv},
      {u"(a\0-b)"sv, u"(a\0-b)"sv},
      {u"x\0-1+(a)"sv, u"x\0-1^(a)"sv},
      {u"x\0-1+(a))+("sv, u"x\0-1^(a))+("sv},
      // The "(" after the NUL opens nothing in the second walk, so the third
      // one never comes back to the top level (compare "(a))+b(").
      {u"(a))+b\0("sv, u"(a))+b\0("sv},
  };
  for (const auto& c : cases) {
    CString text = c.text;
    MarkOperators(text);
    EXPECT_EQ(Show(text), Show(c.marked)) << "[" << Show(c.text) << "]";
  }
}

// The comparison replacement as its rule states it: every occurrence of
// each operator in turn, left to right without overlap, becomes "^^".
std::u16string ReplacedInTurn(std::u16string text, size_t from, bool withLogic) {
  std::u16string_view operators[] = {u"==", u"!=", u"||", u"&&", u">=", u">", u"<=", u"<"};
  for (std::u16string_view op : operators) {
    if (!withLogic && (op == u"||" || op == u"&&")) continue;
    for (size_t at = text.find(op, from); at != std::u16string::npos; at = text.find(op, at + 2))
      text.replace(at, op.size(), u"^^");
  }
  return text;
}

std::u16string Replaced(std::u16string_view text, size_t from, bool withLogic) {
  CTextBuffer buffer;
  buffer.assign(text.data(), text.size());
  ReplaceComparisons(buffer, from, withLogic);
  return std::u16string(buffer.data(), buffer.size());
}

// Runs of the operators' characters, with and without the logic ones, from
// every start: the same text as replacing each operator in turn.
TEST(ReplaceComparisons, AsEachOperatorInTurn) {
  const char16_t* const kTexts[] = {u"a==b", u"a!=b", u"a>=b", u"a<=b",   u"a>b", u"a<b",   u"a||b&&c", u"<==>", u"!==",
                                    u">==",  u"=!=",  u"<=<",  u"|||&&&", u"<>=", u"a<b>c", u"x",       u""};
  for (const char16_t* text : kTexts)
    for (bool logic : {false, true})
      EXPECT_EQ(Replaced(text, 0, logic), ReplacedInTurn(text, 0, logic)) << Show(CString(text)) << " " << logic;
  std::mt19937 random(20270104);
  const char16_t kUnits[] = u"=!<>|&a ^";
  for (int i = 0; i < 20000; ++i) {
    std::u16string text(random() % 12, u'a');
    for (char16_t& unit : text) unit = kUnits[random() % 9];
    const size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    for (bool logic : {false, true})
      ASSERT_EQ(Replaced(text, from, logic), ReplacedInTurn(text, from, logic))
          << Show(CString(text)) << " from " << from << " " << logic;
  }
}

TEST(PrevNonBlank, SkipsSpaceTabCarriageReturnAndLineFeed) {
  EXPECT_EQ(PrevNonBlank(u"a b", 2), u'a');
  EXPECT_EQ(PrevNonBlank(u"ab", 2), u'b');
  EXPECT_EQ(PrevNonBlank(u"a \t\r\nb", 5), u'a');
  EXPECT_EQ(PrevNonBlank(u"a\u3000b", 2), u'\u3000');
  EXPECT_EQ(PrevNonBlank(u"  b", 2), 0);
  EXPECT_EQ(PrevNonBlank(u"ab", 0), 0);
  EXPECT_EQ(PrevNonBlank(u"ab", -3), 0);
  EXPECT_EQ(PrevNonBlank(u"ab ", 99), u'b');
  EXPECT_EQ(PrevNonBlank(u"", 0), 0);
  EXPECT_EQ(PrevNonBlank(u"a\0 b"sv, 3), 0);  // a NUL has the code of none
}

struct OperatorCase {
  const char16_t* text;
  bool ok;
  bool allConstant;
  const char16_t* error;  // m_strError afterwards, from empty
};

class OperatorExpression : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(OperatorExpression, Checks) {
  const OperatorCase& c = GetParam();
  CSyntaxChecker checker;
  bool allConstant = !c.allConstant;
  EXPECT_EQ(checker.CheckOperatorExpression(c.text, allConstant), c.ok);
  EXPECT_EQ(allConstant, c.allConstant);
  EXPECT_EQ(Show(checker.m_strError), Show(c.error));
}

const char16_t kUnknown1[] = u"语句错误[\"a]可能是缺少（）或\" .\" 无法识别类型做运算";

INSTANTIATE_TEST_SUITE_P(
    Operands, OperatorExpression,
    ::testing::Values(
        OperatorCase{u"x.a+y.b*2", true, false, u""}, OperatorCase{u"-1+2.5", true, true, u""},
        OperatorCase{u"\"s\"+1", true, true, u""}, OperatorCase{u"\"\"*0.10", true, true, u""},
        OperatorCase{u"1 / \"", true, true, u""},  // a lone quote is a quoted string
        OperatorCase{u" 42 ", true, true, u""}, OperatorCase{u"x.a", true, false, u""},
        OperatorCase{u"@g.x-1", true, false, u""},
        // An operator inside a quoted string cuts it too.
        OperatorCase{u"\"a+b\"", false, false, kUnknown1},
        // The text's own "^" never separates.
        OperatorCase{u"x.a^1", true, false, u""}, OperatorCase{u"(x.a^1)+2", true, false, u""},
        // Member-like names: no blank, no special character, an inner point.
        OperatorCase{u"a(1).b*2", true, false, u""}, OperatorCase{u"a.b.c", true, false, u""},
        OperatorCase{u".a.b", false, false, u"语句错误[.a.b]可能是缺少（）或\" .\" 无法识别类型做运算"},
        OperatorCase{u"x y", false, false, u"语句错误[x y]可能是缺少（）或\" .\" 无法识别类型做运算"},
        OperatorCase{u"-x.a", false, false, u"语句错误[-x.a]可能是缺少（）或\" .\" 无法识别类型做运算"},
        OperatorCase{u"1+abc", false, false, u"语句错误[abc]可能是缺少（）或\" .\" 无法识别类型做运算"},
        // The 29 and 30 code-unit boundary of the message.
        OperatorCase{u"aaaaaaaaaaaaaa bbbbbbbbbbbbbb", false, false,
                     u"语句错误[aaaaaaaaaaaaaa bbbbbbbbbbbbbb]可能是缺少（）或\" .\" 无法识别类型做运算"},
        OperatorCase{u"aaaaaaaaaaaaaa bbbbbbbbbbbbbbb", false, false,
                     u"语句错误:可能是缺少（）或\" .\" 无法识别类型做运算"},
        OperatorCase{u"1+ 甲乙丙丁戊己庚辛壬癸甲乙丙丁 戊己庚辛壬癸甲乙丙丁戊己庚辛 ", false, false,
                     u"语句错误[甲乙丙丁戊己庚辛壬癸甲乙丙丁 戊己庚辛壬癸甲乙丙丁戊己庚辛]可能是缺少（）或\" .\" "
                     u"无法识别类型做运算"},
        OperatorCase{u"\U00020000\U00020000\U00020000\U00020000\U00020000\U00020000\U00020000 "
                     u"\U00020000\U00020000\U00020000\U00020000\U00020000\U00020000\U00020000\U00020000",
                     false, false, u"语句错误:可能是缺少（）或\" .\" 无法识别类型做运算"},  // 31 code units
        // Empty operands.
        OperatorCase{u"x.a+ +y.b", false, false, u"可能存在非法运算符"},
        OperatorCase{u"", false, true, u"可能存在非法运算符"}, OperatorCase{u"  ", false, true, u"可能存在非法运算符"},
        OperatorCase{u"+x.a", false, true, u"可能存在非法运算符"},
        OperatorCase{u"1-", false, true, u"可能存在非法运算符"},
        OperatorCase{u"()", false, true, u"可能存在非法运算符"},
        OperatorCase{u"1*( )", false, true, u"可能存在非法运算符"},
        // Braces around a branch: a group without its "#".
        OperatorCase{u"{->x.a}", false, true, u"可能是条件组合语句出现缺少#{标志"},
        OperatorCase{u"{ \u3000->x.a:1;}", false, true, u"可能是条件组合语句出现缺少#{标志"},
        OperatorCase{u"1+{->x.a}", false, true, u"可能是条件组合语句出现缺少#{标志"},
        OperatorCase{u"x.a -> y : z", false, false, u"条件语句中可能缺少[->]或[;]"},
        OperatorCase{u"x.a -> y", false, false, u"语句错误[x.a -> y]可能是缺少（）或\" .\" 无法识别类型做运算"},
        // Unclosed and stray parentheses: the text is not cut.
        OperatorCase{u"x.a+(1", false, false, u"语句错误[x.a+(1]可能是缺少（）或\" .\" 无法识别类型做运算"},
        OperatorCase{u"x.a)+1", false, false, u"语句错误[x.a)+1]可能是缺少（）或\" .\" 无法识别类型做运算"}));

INSTANTIATE_TEST_SUITE_P(
    IllegalPairs, OperatorExpression,
    ::testing::Values(OperatorCase{u"x.a++1", false, false, u"存在++非法运算符"},
                      OperatorCase{u"x.a+-1", false, false, u"存在+-非法运算符"},
                      OperatorCase{u"1+-2--3", false, false, u"存在--非法运算符"},  // first in the table wins
                      OperatorCase{u"a=/b/=c", false, false, u"存在/=非法运算符"},
                      OperatorCase{u"a=-b-+c", false, false, u"存在-+非法运算符"},
                      OperatorCase{u"a*=b**c", false, false, u"存在**非法运算符"},
                      OperatorCase{u"x.a//2", false, false, u"存在//非法运算符"},
                      OperatorCase{u"x.a==-1", false, false, u"存在=-非法运算符"},
                      OperatorCase{u"\"a--b\"", false, false, u"存在--非法运算符"},  // inside quotes too
                      OperatorCase{u"(x.a*/2)", false, false, u"存在*/非法运算符"},
                      OperatorCase{u"x.a - -1", true, false, u""},  // with a blank the second minus is unary
                      OperatorCase{u"x.a*-1", false, false, u"存在*-非法运算符"}));

INSTANTIATE_TEST_SUITE_P(
    Comparisons, OperatorExpression,
    ::testing::Values(OperatorCase{u"x.a==1", true, false, u""}, OperatorCase{u"x.a>=1&&y.b<2", true, false, u""},
                      OperatorCase{u"1!=2||3<=4", true, true, u""}, OperatorCase{u"1>2", true, true, u""},
                      OperatorCase{u"x.a>=", false, false, u"可能存在非法运算符"},
                      OperatorCase{u"x.a> =1", false, false, u"语句错误[=1]可能是缺少（）或\" .\" 无法识别类型做运算"},
                      // Replaced inside parentheses too, which cuts a parenthesised comparison.
                      OperatorCase{u"(x.a==1)", false, false, u"语句错误[1)]可能是缺少（）或\" .\" 无法识别类型做运算"},
                      // A text with an arrow keeps its comparisons.
                      OperatorCase{u"x.a>1->", false, false,
                                   u"语句错误[x.a>1->]可能是缺少（）或\" .\" 无法识别类型做运算"}));

INSTANTIATE_TEST_SUITE_P(Parenthesised, OperatorExpression,
                         ::testing::Values(OperatorCase{u"(x.a+1)*2", true, false, u""},
                                           OperatorCase{u"(1+2)*3", true, true, u""},
                                           OperatorCase{u"(( (1+2) ))*(3)", true, true, u""},
                                           OperatorCase{u"2*((1-(x.a)))", true, false, u""},
                                           OperatorCase{u"1*(2+(3*\"s\"))", true, true, u""},
                                           // A refused inner operand keeps the inner message; the outer flag
                                           // holds what it held when the inner check refused.
                                           OperatorCase{u"1+(2+x y)", false, true,
                                                        u"语句错误[x y]可能是缺少（）或\" .\" 无法识别类型做运算"},
                                           OperatorCase{u"x.a+(1+ +2)", false, false, u"可能存在非法运算符"}));

// Texts holding a NUL: a "-" right after it is unary and stays on the
// operand, which is then refused whole; any other operator cuts there.
TEST(OperatorExpressionNul, MinusAfterANulIsUnary) {
  const struct {
    std::u16string_view text;
    bool ok;
    std::u16string_view error;
  } cases[] = {
      {u"@.\uFFFD\0-."sv, false, u"语句错误[@.\uFFFD\0-.]可能是缺少（）或\" .\" 无法识别类型做运算"sv},
      {u"x.a\0-1"sv, false, u"语句错误[x.a\0-1]可能是缺少（）或\" .\" 无法识别类型做运算"sv},
      {u"1-\0-1"sv, false, u"语句错误[\0-1]可能是缺少（）或\" .\" 无法识别类型做运算"sv},
      {u"x.a\0+1"sv, true, u""sv},
      {u"x.a\0*(1-2)"sv, true, u""sv},
  };
  for (const auto& c : cases) {
    CSyntaxChecker checker;
    bool allConstant = true;
    EXPECT_EQ(checker.CheckOperatorExpression(CString(c.text), allConstant), c.ok) << Show(CString(c.text));
    EXPECT_FALSE(allConstant) << Show(CString(c.text));
    EXPECT_EQ(Show(checker.m_strError), Show(CString(c.error))) << Show(CString(c.text));
  }
}

// Messages that replace and messages written only into an empty m_strError.
TEST(OperatorExpressionMessages, ReplaceOrIfEmpty) {
  struct Case {
    const char16_t* text;
    const char16_t* error;
  } cases[] = {
      {u"x.a++1", u"存在++非法运算符"},
      {u"x.a+ +1", u"可能存在非法运算符"},
      {u"{->x.a}", u"可能是条件组合语句出现缺少#{标志"},
      {u"x.a -> y : z", u"earlier"},
      {u"x y", u"earlier"},
      {u"(x y)", u"earlier"},
      {u"aaaaaaaaaaaaaa bbbbbbbbbbbbbbb", u"earlier"},
  };
  for (const Case& c : cases) {
    CSyntaxChecker checker;
    checker.m_strError = u"earlier";
    bool allConstant = true;
    EXPECT_FALSE(checker.CheckOperatorExpression(c.text, allConstant)) << Show(c.text);
    EXPECT_EQ(Show(checker.m_strError), Show(c.error)) << Show(c.text);
  }
  // A check that passes leaves m_strError as it was.
  CSyntaxChecker checker;
  checker.m_strError = u"earlier";
  bool allConstant = false;
  EXPECT_TRUE(checker.CheckOperatorExpression(u"x.a+1", allConstant));
  EXPECT_EQ(Show(checker.m_strError), "earlier");
}

}  // namespace
