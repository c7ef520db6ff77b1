// Hostile statements: a megabyte long, nested a million levels deep, and
// trees of sixteen-branch groups. Each must be
// checked without a crash or a hang, and with the answer the rules give:
// nesting past the checker's limit is refused with the nesting message, a
// deep but flat text is checked like a shallow one.
#include <gtest/gtest.h>

#include <string>

#include "checker/SyntaxChecker.h"

namespace {

const int kDeep = 1000000;
const int kMegabyte = 1 << 20;

std::u16string Repeat(std::u16string_view piece, int count) {
  std::u16string text;
  text.reserve(piece.size() * count);
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// open repeated depth times, then core, then close repeated depth times.
CString Nest(std::u16string_view open, std::u16string_view core, std::u16string_view close, int depth) {
  return CString(Repeat(open, depth) + std::u16string(core) + Repeat(close, depth));
}

// Copies of piece joined by glue, as many as make about bytes of UTF-16.
CString Joined(std::u16string_view piece, std::u16string_view glue, int bytes) {
  std::u16string text(piece);
  while (text.size() * 2 < static_cast<size_t>(bytes)) {
    text += glue;
    text += piece;
  }
  return CString(text);
}

// A condition group of sixteen branches, each of whose bodies is such a group
// again, depth levels down to leaf.
std::u16string GroupTree(int depth, std::u16string_view leaf) {
  if (depth == 0) return std::u16string(leaf);
  std::u16string inner = GroupTree(depth - 1, leaf);
  std::u16string text = u"#{";
  for (int i = 0; i < 16; ++i) {
    text += u"-> x.a>";
    text += static_cast<char16_t>(u'a' + i);
    text += u".b : ";
    text += inner;
    text += u"; ";
  }
  return text + u"}";
}

enum class Expect { kPass, kRefused };

const char16_t kTooDeep[] = u"表达式嵌套层数超过64层";

struct StressCase {
  const char* name;
  CString (*build)();
  Expect expect;
  const char16_t* message = nullptr;  // the refusal's message, when it is certain
};

void PrintTo(const StressCase& c, std::ostream* os) { *os << c.name; }

const StressCase kCases[] = {
    // A megabyte long.
    {"MegabyteSum", [] { return Joined(u"x.a", u"+", kMegabyte); }, Expect::kPass},
    {"MegabyteComparisons", [] { return Joined(u"x.a>=1", u"&&", kMegabyte); }, Expect::kPass},
    {"MegabyteString", [] { return CString(u"\"" + Repeat(u"字", kMegabyte / 2) + u"\""); }, Expect::kPass},
    {"MegabyteScriptCallArguments", [] { return u"脚本(" + Joined(u"1", u",", kMegabyte) + u")"; }, Expect::kRefused},
    {"MegabyteExpressionArgument", [] { return u"sum(" + Joined(u"x.a", u"*", kMegabyte) + u")"; }, Expect::kPass},
    {"MegabyteCondition", [] { return u"#{-> " + Joined(u"(x.a==1)", u"||", kMegabyte) + u" : 1; -> : 2;}"; },
     Expect::kPass},
    // The number of decimals is the text's own, however many.
    {"MegabyteFloatWithPrefix", [] { return CString(u"?1." + Repeat(u"0", kMegabyte / 2)); }, Expect::kRefused,
     u"全是常量却带前缀?"},
    {"MegabyteOfComments", [] { return CString(Repeat(u"/**/", kMegabyte / 8) + u" x.a"); }, Expect::kRefused},
    {"MegabyteOfOpenParentheses", [] { return CString(Repeat(u"(", kMegabyte / 2)); }, Expect::kRefused},
    {"MegabyteOfCloseBraces", [] { return CString(u"#{" + Repeat(u"}", kMegabyte / 2)); }, Expect::kRefused},
    // Nested a million levels deep, in the ways tests/checker does not
    // already take a million levels: groups as operands of a branch body,
    // groups and calls in turn, calls as operands of a comparison (which
    // do not nest: every "==" of the condition cuts it, the inner ones too,
    // so the piece when(x.a is refused at once).
    {"GroupsAsOperands", [] { return Nest(u"#{-> : 1+", u"1", u";}", kDeep); }, Expect::kRefused, kTooDeep},
    {"CallsInComparisons", [] { return Nest(u"when(x.a==", u"1", u")", kDeep); }, Expect::kRefused,
     u"函数[when]参数[1]错误"},
    {"GroupsAndCallsInTurn", [] { return Nest(u"sum(#{-> : ", u"1", u";})", kDeep); }, Expect::kRefused, kTooDeep},
    // A million levels that are not recursion: the grouping parentheses of
    // a condition are blanked out.
    {"GroupingParenthesesInCondition", [] { return u"#{-> " + Nest(u"(x.a==1||", u"x.a==1", u")", kDeep) + u" : 1;}"; },
     Expect::kPass},
    // Trees of sixteen-branch groups.
    {"GroupTree", [] { return CString(GroupTree(4, u"x.a+1")); }, Expect::kPass},
    {"GroupTreeWithBadLeaves", [] { return CString(GroupTree(4, u"x y")); }, Expect::kRefused},
    {"GroupTreeAsOperand", [] { return CString(GroupTree(3, u"x.a+1") + u"+1"); }, Expect::kPass},
};

class StressTest : public ::testing::TestWithParam<StressCase> {
 protected:
  void SetUp() override {
    checker.AddFunction(MakeFunctionDef(u"sum", return_float, {{ParamExpression, 225}}));
    checker.AddFunction(MakeFunctionDef(u"when", return_bool, {{ParamCondition, e_const_integer}}));
    checker.m_strCurFunction = u"主函数";
  }
  CSyntaxChecker checker;
};

TEST_P(StressTest, IsCheckedByTheRules) {
  const StressCase& c = GetParam();
  const CString text = c.build();
  const bool ok = checker.CheckExpression(text, ContextPlain);
  if (c.expect == Expect::kPass) {
    EXPECT_TRUE(ok) << checker.m_strError.ToUtf8();
  } else {
    EXPECT_FALSE(ok);
    if (c.message) {
      EXPECT_EQ(checker.m_strError.ToUtf8(), CString(c.message).ToUtf8());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, StressTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
