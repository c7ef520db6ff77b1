// The typed element dispatch: which kinds are tried, in which order, and
// when the search ends.
#include <gtest/gtest.h>

#include <memory>

#include "checker/SyntaxChecker.h"

namespace {

TEST(CheckEleFactory, MakesOneCheckPerSingleKind) {
  CSyntaxChecker checker;
  CCheckEleFactory factory;
  const int32_t kinds[] = {e_filter_func,  e_const_string,   e_const_float, e_const_integer,  e_const_keyword,
                           e_const_member, e_const_member_g, e_expression,  e_const_secstring};
  for (int32_t kind : kinds) {
    std::unique_ptr<IEleCheckFunc> holder;
    factory.CreateCheck(holder, kind, &checker);
    EXPECT_NE(holder, nullptr) << kind;
  }
  // The integer check accepts 12 and the string check does not: a new kind
  // replaces the check the holder had.
  std::unique_ptr<IEleCheckFunc> holder;
  factory.CreateCheck(holder, e_const_integer, &checker);
  factory.CreateCheck(holder, e_const_string, &checker);
  EXPECT_FALSE(holder->Check(u"12", nullptr));
  // Anything but a single kind leaves the holder as it was.
  for (int32_t other : {0, e_const_string | e_const_integer, 512, 1024, -1}) {
    IEleCheckFunc* before = holder.get();
    factory.CreateCheck(holder, other, &checker);
    EXPECT_EQ(holder.get(), before) << other;
    std::unique_ptr<IEleCheckFunc> empty;
    factory.CreateCheck(empty, other, &checker);
    EXPECT_EQ(empty, nullptr) << other;
  }
}

struct DispatchCase {
  const char16_t* text;
  int32_t nodeTypes;
  bool accepted;
};

class TypedElement : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(TypedElement, AcceptsWhenOneAllowedKindDoes) {
  CSyntaxChecker checker;
  checker.AddKeyword(u"TRUE");
  const DispatchCase& c = GetParam();
  EXPECT_EQ(checker.CheckTypedElement(c.text, c.nodeTypes), c.accepted);
  EXPECT_TRUE(checker.m_strError.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedElement,
                         ::testing::Values(DispatchCase{u"   ", e_const_integer, false},
                                           DispatchCase{u"", e_const_secstring, false}, DispatchCase{u"5", 0, false},
                                           DispatchCase{u"5", 512, false}, DispatchCase{u"5", 1024, false},
                                           DispatchCase{u"abc", 512 | 1024, false},
                                           // The string check rejects 5 first; the integer check then accepts.
                                           DispatchCase{u"5", e_const_string | e_const_integer, true},
                                           DispatchCase{u"5", e_const_string, false},
                                           // Every kind sees the trimmed text, non-ASCII white space included.
                                           DispatchCase{u"\u3000\u00A0 TRUE\u2029", e_const_keyword, true},
                                           DispatchCase{u"\u2003x.a\t", e_const_member, true},
                                           DispatchCase{u" @g.x ", e_const_member | e_const_member_g, true},
                                           DispatchCase{u"1.5", e_const_integer | e_const_float, true},
                                           DispatchCase{u"1.5", e_const_integer, false},
                                           // Bits above 9 keep the loop from ending early; the result is the same.
                                           DispatchCase{u"5", e_const_integer | 2048, true},
                                           DispatchCase{u"x", e_const_integer | 2048, false},
                                           DispatchCase{u"1~5", e_const_member | e_const_secstring, true},
                                           DispatchCase{u"~5", e_const_member | e_const_secstring, false}));

// The order of trial shows through the checks that write m_strError on the
// way. f(x.y) is a member reference (one point, nothing special) and also a
// call of f whose argument is refused.
class TypedElementOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    checker.AddFunction(MakeFunctionDef(u"f", return_integer, {{ParamElement, e_const_integer}}));
  }
  CSyntaxChecker checker;
};

TEST_F(TypedElementOrder, FilterCheckRunsBeforeTheMemberCheck) {
  // Bit 0 first: the filter check refuses the call, and the message its call
  // check wrote stays although the member check (bit 5) then accepts.
  EXPECT_TRUE(checker.CheckTypedElement(u"f(x.y)", e_filter_func | e_const_member));
  EXPECT_EQ(checker.m_strError.ToUtf8(), CString(u"函数[f]参数元素[1]错误").ToUtf8());
}

TEST_F(TypedElementOrder, FirstAcceptanceEndsTheSearch) {
  // The member check (bit 5) accepts before the expression check (bit 7)
  // could run the call check.
  EXPECT_TRUE(checker.CheckTypedElement(u"f(x.y)", e_const_member | e_expression));
  EXPECT_TRUE(checker.m_strError.IsEmpty());
  EXPECT_FALSE(checker.CheckTypedElement(u"f(x.y)", e_expression));
  EXPECT_EQ(checker.m_strError.ToUtf8(), CString(u"函数[f]参数元素[1]错误").ToUtf8());
}

}  // namespace
