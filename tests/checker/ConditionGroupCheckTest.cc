// The condition group check: branch splitting, each branch's arrow,
// condition, body and closing ";", and the default-branch rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/checker/StatementFixture.h"

namespace {

using kqstest::Show;
using kqstest::StatementTest;

// count branches "-> x.a>i : i;" in a row.
std::u16string Branches(int count) {
  std::u16string text;
  for (int i = 0; i < count; ++i) text += u"-> x.a>1 : 1; ";
  return text;
}

TEST(SplitConditionBranches, CutsAtTopLevelSemicolons) {
  const std::u16string sixteen = Branches(16);
  const struct {
    std::u16string text;
    int32_t capacity;
    int32_t result;
    std::vector<const char16_t*> slots;
  } cases[] = {
      {u"->a>1:1; ->:2;", 16, 2, {u"->a>1:1;", u"->:2;"}},
      {u"", 16, 0, {}},
      {u"   ", 16, 0, {}},
      // Quotes, parentheses and nested groups keep their ";".
      {u"->a:\";\"; ->b:f(1;2); ->c:#{->d:1;};", 16, 3, {u"->a:\";\";", u"->b:f(1;2);", u"->c:#{->d:1;};"}},
      // What follows the last ";" is a branch as it stands, colon or not.
      {u"->a:1; ->b", 16, 2, {u"->a:1;", u" ->b"}},
      {u"->a:\"x;", 16, 1, {u"->a:\"x;"}},  // an open quote swallows the rest
      {u"->\":\";", 16, 1, {u"->\":\";"}},  // a colon counts inside quotes too
      {u"->a 1;", 16, kSplitMissingColon, {}},
      {u"->a:1; ->b 2;", 16, kSplitMissingColon, {}},
      {u"->a:1;)", 16, kSplitBracketError, {}},
      {u"}->a:1;", 16, kSplitBracketError, {}},
      {u"->a:(1));", 16, kSplitBracketError, {}},
      {sixteen, 16, 16, {}},
      {sixteen + u"-> x.a>1 : 1;", 16, kSplitTooMany, {}},
      {sixteen + u"-> x.a>1 : 1", 16, kSplitTooMany, {}},
      {u"->a:1;->b:2;", 1, kSplitTooMany, {}},
  };
  for (const auto& c : cases) {
    CString slots[16];
    EXPECT_EQ(SplitConditionBranches(c.text, slots, c.capacity), c.result) << Show(c.text);
    for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(Show(slots[i]), Show(c.slots[i])) << Show(c.text);
  }
}

struct GroupCase {
  std::u16string text;
  bool ok;
  const char16_t* error;
};

const char16_t kMissing[] = u"条件语句中可能缺少[->]或[;]，请确认条件分支[%s]语法使用的正确性";

std::u16string Missing(const char16_t* branch) { return std::u16string(CString::Formatted(kMissing, branch).View()); }

TEST_F(StatementTest, ConditionGroups) {
  const GroupCase cases[] = {
      {u"#{-> x.a>1 : 1; -> : 2;}", true, u""},
      {u"#{" + Branches(16) + u"}", true, u""},
      {u"#{" + Branches(17) + u"}", false, u"条件判断子语句个数为0或者超过16"},
      {u"#{}", false, u"条件判断子语句个数为0或者超过16"},
      {u"#{   }", false, u"条件判断子语句个数为0或者超过16"},
      {u"#{-> x.a>1 1;}", false, u"条件体不合法;前面可能没有: 请确认条件分支语法使用的正确性"},
      {u"#{-> x.a>1 : 1;)}", false, u"条件语句拆分不合法存在#{}范围语法错误"},
      // Default branches: one per group, and a nested group counts its own.
      {u"#{-> x.a>1 : 1; -> : 2; -> : 3;}", false, u"条件判断语句可能出现条件体多于1个缺省为空的错误"},
      {u"#{-> : #{-> x.a>1 : 1; -> : 2;}; -> x.a>2 : 3;}", true, u""},
      {u"#{-> x.b : 1;}", false, u"条件体[x.b]格式错误"},
      {u"#{-> x y : 1;}", false, u"条件体[xy]格式错误"},  // blanks are dropped from a condition
      {u"#{-> x.a==\"a;b\" : 1;}", true, u""},
      {u"#{-> x.a>1 : ?1;}", false, u"条件分支[x.a>1]冒号后面不能带修饰符?"},
      {u"#{-> x.a>1 : ;}", false, u"条件体：后面为空"},
      {u"#{-> x.a>1 ;}", false, u"条件体不合法;前面可能没有: 请确认条件分支语法使用的正确性"},
      {u"#{-> : ;}", false, u"条件体：后面为空"},
  };
  for (const GroupCase& c : cases)
    EXPECT_TRUE(
        Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckExpression(t, ContextPlain); }));
}

TEST_F(StatementTest, BranchesWithoutArrowOrSemicolonAreNamedByTheirCondition) {
  const std::u16string lastBranch = Missing(u"x.a>2");
  const std::u16string noArrow = Missing(u"x.a>1");
  const std::u16string unnamed = Missing(u"");
  const std::u16string early = Missing(u"x.a>1");
  const GroupCase cases[] = {
      {u"#{-> x.a>1 : 1; -> x.a>2 : 2}", false, lastBranch.c_str()},
      {u"#{x.a>1 : 1;}", false, noArrow.c_str()},
      {u"#{: 1;}", false, unnamed.c_str()},
      // A body group closed before the body's end.
      {u"#{-> x.a>1 : #{-> x.a>2 : 1;} x.b;}", false, early.c_str()},
  };
  for (const GroupCase& c : cases)
    EXPECT_TRUE(
        Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckExpression(t, ContextPlain); }));
}

TEST_F(StatementTest, RefusedBranchBodies) {
  const GroupCase cases[] = {
      // The body's own message stands.
      {u"#{-> x.a>1 : abs(x y);}", false, u"函数[abs]参数元素[1]错误"},
      // A message about a condition statement gets the branch named behind it.
      {u"#{-> x.a>1 : x.a -> y : z;}", false, u"条件语句中可能缺少[->]或[;]请确认条件分支[x.a>1]语法使用的正确性"},
      // Not twice, when a nested group already named its branch.
      {u"#{-> x.a>1 : #{-> x.a>2 : 1; -> x.a>3 : 2};}", false,
       u"条件语句中可能缺少[->]或[;]，请确认条件分支[x.a>3]语法使用的正确性"},
      // A body refused without any message gets one naming the body.
      {u"#{-> x.a>1 : #{-> 计算税额(1) : 1;};}", false, u"条件判断表达式[#{-> 计算税额(1) : 1;}]错误"},
  };
  for (const GroupCase& c : cases)
    EXPECT_TRUE(
        Expect(c.text, c.ok, c.error, [&](const CString& t) { return checker.CheckExpression(t, ContextPlain); }));
}

TEST_F(StatementTest, DefaultBranchCounterBelongsToTheGroup) {
  int32_t defaults = 0;
  EXPECT_TRUE(checker.CheckConditionBranch(u" -> : 1; ", &defaults));
  EXPECT_EQ(defaults, 1);
  EXPECT_FALSE(checker.CheckConditionBranch(u"->:2;", &defaults));
  EXPECT_EQ(Show(checker.m_strError), "条件判断语句可能出现条件体多于1个缺省为空的错误");

  // Written only into an empty error.
  checker.m_strError = u"earlier";
  EXPECT_FALSE(checker.CheckConditionBranch(u"->:2;", &defaults));
  EXPECT_EQ(Show(checker.m_strError), "earlier");

  // A branch without its arrow adds nothing to an earlier message.
  EXPECT_FALSE(checker.CheckConditionBranch(u"x.a>1 : 1;", &defaults));
  EXPECT_EQ(Show(checker.m_strError), "earlier");
}

}  // namespace
