// Hostile statements: a megabyte long, nested a million levels deep in every
// way the checker recurses, and trees of sixteen-branch groups. Each must be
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
  ExprContext context;
  Expect expect;
  const char16_t* message = nullptr;  // the refusal's message, when it is certain
};

void PrintTo(const StressCase& c, std::ostream* os) { *os << c.name; }

const StressCase kCases[] = {
    // A megabyte long.
    {"MegabyteSum", [] { return Joined(u"x.a", u"+", kMegabyte); }, ContextPlain, Expect::kPass},
    {"MegabyteComparisons", [] { return Joined(u"x.a>=1", u"&&", kMegabyte); }, ContextPlain, Expect::kPass},
    {"MegabyteString", [] { return CString(u"\"" + Repeat(u"字", kMegabyte / 2) + u"\""); }, ContextPlain,
     Expect::kPass},
    {"MegabyteScriptCallArguments", [] { return u"脚本(" + Joined(u"1", u",", kMegabyte) + u")"; }, ContextPlain,
     Expect::kRefused},
    {"MegabyteExpressionArgument", [] { return u"sum(" + Joined(u"x.a", u"*", kMegabyte) + u")"; }, ContextPlain,
     Expect::kPass},
    {"MegabyteCondition", [] { return u"#{-> " + Joined(u"(x.a==1)", u"||", kMegabyte) + u" : 1; -> : 2;}"; },
     ContextPlain, Expect::kPass},
    // The number of decimals is the text's own, however many.
    {"MegabyteFloatWithPrefix", [] { return CString(u"?1." + Repeat(u"0", kMegabyte / 2)); }, ContextPlain,
     Expect::kRefused, u"全是常量却带前缀?"},
    {"MegabyteOfComments", [] { return CString(Repeat(u"/**/", kMegabyte / 8) + u" x.a"); }, ContextPlain,
     Expect::kRefused},
    {"MegabyteOfOpenParentheses", [] { return CString(Repeat(u"(", kMegabyte / 2)); }, ContextPlain, Expect::kRefused},
    {"MegabyteOfCloseBraces", [] { return CString(u"#{" + Repeat(u"}", kMegabyte / 2)); }, ContextPlain,
     Expect::kRefused},
    // Nested a million levels deep, once in every way the checker recurses.
    {"CallsInArguments", [] { return Nest(u"abs(", u"1", u")", kDeep); }, ContextPlain, Expect::kRefused, kTooDeep},
    {"CallsAsOperands", [] { return Nest(u"sum(x.a+", u"1", u")", kDeep); }, ContextPlain, Expect::kRefused, kTooDeep},
    {"ParenthesisedOperands", [] { return Nest(u"(1+", u"x.a", u")", kDeep); }, ContextPlain, Expect::kRefused,
     kTooDeep},
    {"CallsInConditions", [] { return Nest(u"cond(", u"1", u")", kDeep); }, ContextPlain, Expect::kRefused, kTooDeep},
    {"GroupsInBranchBodies", [] { return Nest(u"#{-> : ", u"1", u";}", kDeep); }, ContextPlain, Expect::kRefused,
     kTooDeep},
    {"GroupsAsOperands", [] { return Nest(u"#{-> : 1+", u"1", u";}", kDeep); }, ContextPlain, Expect::kRefused,
     kTooDeep},
    {"ExpressionsInArguments", [] { return Nest(u"?sum(", u"x.a", u")", kDeep); }, ContextExprParam, Expect::kRefused,
     kTooDeep},
    {"FormalExpressionsInArguments", [] { return Nest(u"?setv(", u"?x.a", u")", kDeep); }, ContextFormalParam,
     Expect::kRefused, kTooDeep},
    // A million levels that are not recursion: parentheses around a single
    // operand are stripped in one go, grouping parentheses of a condition
    // are blanked out.
    {"ParenthesesAroundOneOperand", [] { return Nest(u"(", u"x.a", u")", kDeep); }, ContextPlain, Expect::kPass},
    {"GroupingParenthesesInCondition", [] { return u"#{-> " + Nest(u"(x.a==1||", u"x.a==1", u")", kDeep) + u" : 1;}"; },
     ContextPlain, Expect::kPass},
    // Refusals deep inside, above the nesting limit: a refused call is tried
    // once as a call and once as an expression element, which must not make
    // the work double with every level.
    {"RefusedCallsAsOperands", [] { return Nest(u"sum(x.a+", u"x y", u")", 40); }, ContextPlain, Expect::kRefused},
    {"RefusedCallsInConditionSlots", [] { return Nest(u"pick(", u"x y", u")", 40); }, ContextPlain, Expect::kRefused},
    // Trees of sixteen-branch groups.
    {"GroupTree", [] { return CString(GroupTree(4, u"x.a+1")); }, ContextPlain, Expect::kPass},
    {"GroupTreeWithBadLeaves", [] { return CString(GroupTree(4, u"x y")); }, ContextPlain, Expect::kRefused},
    {"GroupTreeAsOperand", [] { return CString(GroupTree(3, u"x.a+1") + u"+1"); }, ContextPlain, Expect::kPass},
};

class StressTest : public ::testing::TestWithParam<StressCase> {
 protected:
  void SetUp() override {
    checker.AddFunction(MakeFunctionDef(u"abs", return_float, {{ParamElement, e_const_integer | e_filter_func}}));
    checker.AddFunction(MakeFunctionDef(u"sum", return_float, {{ParamExpression, 225}}));
    checker.AddFunction(MakeFunctionDef(u"setv", return_void, {{ParamFormal, 0}}));
    checker.AddFunction(MakeFunctionDef(u"cond", return_bool, {{ParamCondition, e_const_integer}}));
    checker.AddFunction(MakeFunctionDef(u"pick", return_bool, {{ParamCondition, e_filter_func | e_const_integer}}));
    checker.m_strCurFunction = u"主函数";
  }
  CSyntaxChecker checker;
};

TEST_P(StressTest, IsCheckedByTheRules) {
  const StressCase& c = GetParam();
  const CString text = c.build();
  const bool ok = checker.CheckExpression(text, c.context);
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
