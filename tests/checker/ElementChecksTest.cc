// The element checks and their character rules, as tables of accepted and
// rejected texts.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

#include "checker/SyntaxChecker.h"

namespace {

// One row of a table: the text handed to a check, and whether that check must accept it. Refusal
// has no further detail here, because these checks are expected to write no message either way.
struct ElementCase {
  const char16_t* text;
  bool accepted;
};

// Failure messages go to a narrow stream, so the UTF-16 text is turned into UTF-8 to be readable
// there.
std::string Show(const char16_t* text) { return CString(text).ToUtf8(); }

// Runs every case through a fresh check of one kind, as the dispatch does,
// and checks that no message is written.
void ExpectCases(int32_t type, CSyntaxChecker& checker, std::initializer_list<ElementCase> cases) {
  CCheckEleFactory factory;
  for (const ElementCase& c : cases) {
    // The pointer lives for one row only, so nothing a check remembers about one text can affect
    // the next.
    std::unique_ptr<IEleCheckFunc> check;
    factory.CreateCheck(check, type, &checker);
    // On null this leaves ExpectCases before the pointer is used. It does not end the calling
    // test: a second ExpectCases call there, as in the Keyword test, still runs.
    ASSERT_NE(check, nullptr);
    CString message;
    EXPECT_EQ(check->Check(c.text, &message), c.accepted) << "[" << Show(c.text) << "]";
    EXPECT_TRUE(message.IsEmpty()) << Show(c.text);
  }
  // Asked once after the loop, so a failure tells that some row wrote the checker's error but not
  // which one. The checker must therefore come in with an empty m_strError, while the per-row
  // message above names its text.
  EXPECT_TRUE(checker.m_strError.IsEmpty());
}

// gtest builds a new fixture for each TEST_F, so keywords added to this checker in one test are
// absent from the others.
class ElementChecks : public ::testing::Test {
 protected:
  CSyntaxChecker checker;
};

// The rows show that blanks around the text, the ideographic space included, are dropped, and that
// only the first and last characters must then be double quotes. A text can thus pass here without
// being one well-formed literal.
TEST_F(ElementChecks, String) {
  ExpectCases(e_const_string, checker,
              {
                  {u"\"abc\"", true},
                  {u"\"\"", true},
                  {u"\"", true},        // first and last character are the same one
                  {u"\"a\"b\"", true},  // inner quotes are not examined
                  {u" \t\"abc\"\u3000", true},
                  {u"\"abc", false},
                  {u"abc\"", false},
                  {u"abc", false},
                  {u"", false},
                  {u"   ", false},
                  {u"'abc'", false},
              });
}

// The rows fit a round trip: the text is read as a double, printed with as many decimals as it
// wrote, and compared. So ".5" fails against "0.5" and "03.5" against "3.5". 9007199254740993 is
// 2^53+1, which a double cannot hold; it becomes 9007199254740992 and differs. With 19 decimals
// 0.3 prints as 0.2999999999999999889, so the long form is refused although the short "0.1"
// passes.
TEST_F(ElementChecks, Float) {
  ExpectCases(e_const_float, checker,
              {
                  {u"3", true},
                  {u"3.0", true},
                  {u"0.10", true},  // trailing zeros the text writes itself
                  {u"-0.5", true},
                  {u"-0", true},
                  {u"2.5", true},
                  {u"0.1", true},
                  {u"123456.789", true},
                  {u"9007199254740992", true},  // 2^53 prints back exactly
                  {u"\u00A0 1.25\u2003", true},
                  {u"3.", false},
                  {u".5", false},
                  {u"-.5", false},
                  {u"03.5", false},
                  {u"1.2.3", false},
                  {u"1e5", false},
                  {u"+1.5", false},
                  {u"- 1.5", false},
                  {u"-", false},
                  {u"--1.5", false},
                  {u"12345678901234567891", false},  // more digits than a double holds
                  {u"9007199254740993", false},
                  {u"0.1000000000000000055511151231257827", true},  // the exact value of 0.1, as printed
                  {u"0.3000000000000000000", false},                // 0.3 prints as 0.2999...
                  {u"1,5", false},
                  {u"", false},
              });
}

// The accepted range is symmetric, from -2147483647 to 2147483647, so the lowest 32-bit value is
// refused. 999999999 and 1000000000 stand on either side of the step to ten digits, the first
// length at which a number can exceed 2147483647. Leading zeros are refused at short and long
// lengths alike, but "-0" is accepted.
TEST_F(ElementChecks, Integer) {
  ExpectCases(e_const_integer, checker,
              {
                  {u"0", true},
                  {u"-0", true},
                  {u"42", true},
                  {u"2147483647", true},
                  {u"-2147483647", true},
                  {u"\u3000-17\u2028", true},
                  {u"999999999", true},
                  {u"1000000000", true},
                  {u"007", false},
                  {u"00", false},
                  {u"012345678", false},
                  {u"+7", false},
                  {u"1.0", false},
                  {u"1.", false},
                  {u"2147483648", false},
                  {u"-2147483648", false},  // the unsigned part clamps to 2147483647
                  {u"99999999999999999999", false},
                  {u"--5", false},
                  {u"1-2", false},
                  {u"-", false},
                  {u"1 2", false},
                  {u"\uFF11", false},  // a full-width digit is no digit
                  {u"", false},
              });
}

TEST_F(ElementChecks, Keyword) {
  // This run must come before the AddKeyword calls: it shows that "TRUE" is not built in and that
  // an empty text does not match an empty set.
  ExpectCases(e_const_keyword, checker, {{u"TRUE", false}, {u"", false}});  // empty keyword set
  checker.AddKeyword(u"TRUE");
  checker.AddKeyword(u"空值");
  // The same checker is passed again, and checks created from it now see both keywords. Matching
  // is exact in case, length and blanks.
  ExpectCases(e_const_keyword, checker,
              {
                  {u"TRUE", true},
                  {u"空值", true},
                  {u"true", false},
                  {u" TRUE", false},  // the keyword check does not trim
                  {u"TRUE ", false},
                  {u"TRU", false},
              });
}

// After trimming, exactly one point is required, and either side of it may be empty. Numbers are
// not told apart, so "1.5" passes here as well as in the float check. The longer rows guard a
// comparison done eight units at a time: "customer.price" has 14 units, so its two eights share 2.
// "abcdefg." has exactly 8, so both eights are the same units and its single point must still
// count once. U+012E ends in the byte 2E, so narrowing units to bytes would take it for a point.
TEST_F(ElementChecks, Member) {
  ExpectCases(e_const_member, checker,
              {
                  {u"a.b", true},
                  {u".a", true},
                  {u"a.", true},
                  {u".", true},
                  {u"1.5", true},
                  {u"@g.x", true},
                  {u"a\t.b", true},  // only the space counts as a blank
                  {u"  x.a\n", true},
                  {u"表.字段", true},
                  {u"a.b.c", false},
                  {u"ab", false},
                  // 8 to 16 units: the first and last eight overlap.
                  {u"customer.price", true},
                  {u"abcdefg.", true},
                  {u".bcdefghijklmnop", true},
                  {u"abcdefghijklmnop.", true},
                  {u"abcdefgh", false},
                  {u"abcd.efg.h", false},
                  {u"abcd-efg.h", false},
                  {u"abcdefg.hij klm", false},
                  {u"客户表的名字.字段值", true},
                  {u"customer\u012Eprice", false},  // its low byte is "." but it is none
                  {u"customer\u012Eprice.x", true},
                  {u"customer\uFF0Eprice", false},
                  {u"\uAC00\uAC00\uAC00.\uAC00\uAC00\uAC00\uAC00", true},
                  {u"x\u012Ey", false},  // short ones too
                  {u"x.\u012E", true},
                  {u"a b.c", false},
                  {u"a-b.c", false},
                  {u"a[1].b", false},
                  {u"\"a.b\"", false},
                  {u"a,b.c", false},
                  {u"", false},
              });
}

// Unlike the member check, this one needs a leading "@" and something on both sides of the first
// point: "@.b" and "@a." fail where ".a" and "a." pass as members. It is also looser, since a
// second point is accepted.
TEST_F(ElementChecks, GlobalMember) {
  ExpectCases(e_const_member_g, checker,
              {
                  {u"@a.b", true},
                  {u"@a..b", true},  // points after the first are not examined
                  {u"@a@b.c", true},
                  {u" @a.b ", true},
                  {u"a.b", false},
                  {u"@ab", false},
                  {u"@.b", false},
                  {u"@a.", false},
                  {u"@", false},
                  {u"@a-b.c", false},
                  {u"@a .b", false},
                  {u"", false},
              });
}

// Without "~" or "^" a text only has to be non-empty. With a mark, the rows agree with the two
// helpers tested in DigitsAroundRangeMarks: a digit directly before it, and only digits after it
// up to the last unit, which is free. "1~5]" passes because "]" is that last unit; "1~a5" fails
// because "a" comes before it. For "a~1^5" the "~" fails on "a", then the "^" finds "1" before it
// and "5" after it.
TEST_F(ElementChecks, SectionString) {
  ExpectCases(e_const_secstring, checker,
              {
                  {u"abc", true},
                  {u"1~5", true},
                  {u"a1~23", true},
                  {u"(1~5)", true},
                  {u"1~5]", true},
                  {u"1~", true},
                  {u"1^5", true},
                  {u"a~1^5", true},  // through its "^" after its "~" failed
                  {u" ", true},      // no range mark: the check does not trim
                  {u"~5", false},
                  {u"a~5", false},
                  {u"1~a5", false},
                  {u"1~2~3", false},
                  {u"1~x^5", false},
                  {u"^5", false},
                  {u"", false},
              });
}

struct RuleCase {
  const char16_t* text;
  bool number;
  bool special;
  // Counts the units after the last point, digits or not: 1 for "1.2.3" and 3 for "a.bcd". A point
  // at the very end gives 0, and -1 means there is no point.
  int32_t decimals;
};

// IsNumberText looks only at which characters occur and where the minus stands, so "-", "." and
// "1.2.3" pass without being numbers. A leading minus makes a text both number text and special,
// so the two answers do not exclude each other.
TEST(CharacterRules, NumberTextSpecialCharsDecimals) {
  const RuleCase cases[] = {
      {u"", false, false, -1},       {u"-", true, true, -1},
      {u"-12.5", true, true, 1},     {u"1.2.3", true, false, 1},
      {u"--1", false, true, -1},     {u"1-", false, true, -1},
      {u"+1", false, true, -1},      {u"1 ", false, false, -1},
      {u"1e5", false, false, -1},    {u"3.", true, false, 0},
      {u".", true, false, 0},        {u"a.bcd", false, false, 3},
      {u"\"x\"", false, true, -1},   {u"it's", false, true, -1},
      {u"a*b", false, true, -1},     {u"a,b", false, true, -1},
      {u"a/b", false, true, -1},     {u"a[b]", false, true, -1},
      {u"{b}", false, true, -1},     {u"()@=<>!&|^~:;?#$%", false, false, -1},
      {u"ａ＋ｂ", false, false, -1},  // full-width signs are not special
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(IsNumberText(c.text), c.number) << Show(c.text);
    EXPECT_EQ(HasSpecialChar(c.text), c.special) << Show(c.text);
    EXPECT_EQ(CountDecimals(c.text), c.decimals) << Show(c.text);
  }
}

TEST(CharacterRules, DigitsAroundRangeMarks) {
  EXPECT_FALSE(EndsWithDigit(u""));
  EXPECT_TRUE(EndsWithDigit(u"a1"));
  EXPECT_FALSE(EndsWithDigit(u"1a"));
  // Empty text is true here but false for EndsWithDigit: no unit stands before the last one, so
  // none can break the rule. This is what lets the open range "1~" pass.
  EXPECT_TRUE(DigitsBeforeLast(u""));
  EXPECT_TRUE(DigitsBeforeLast(u"x"));
  EXPECT_TRUE(DigitsBeforeLast(u"12x"));
  // The "x" stands before the last unit and refuses the text, whereas in "12x" it is the last unit
  // and is not examined.
  EXPECT_FALSE(DigitsBeforeLast(u"1x2"));
}

// The rules give the same answers whatever the process locale says about
// decimal points.
TEST(CharacterRules, LocaleDoesNotMatter) {
  const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"};
  // A null name only asks for the current locale. The answer is copied because later setlocale
  // calls may overwrite the storage it points to.
  std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* name : names) {
    // setlocale returns null for a locale that is not installed, and that name is skipped.
    if (!std::setlocale(LC_ALL, name)) continue;
    // Under a comma locale, C number routines would stop reading at the point and print a comma,
    // so this row and the next would change their answers if the check relied on them.
    EXPECT_TRUE(IsFloatConstant(u"2.50")) << name;
    EXPECT_FALSE(IsFloatConstant(u"2,50")) << name;
    EXPECT_TRUE(IsIntegerConstant(u"-2147483647")) << name;
  }
  // The locale belongs to the whole process, so later tests would inherit it. The loop uses EXPECT
  // rather than ASSERT, so a failed row still reaches this line.
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
