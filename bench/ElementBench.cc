// Timing of the typed element dispatch and the operator expression check:
// typical operands and expressions, and long texts of 1 KiB, 16 KiB and
// 256 KiB so that the growth with the length shows (it should be linear).
#include <benchmark/benchmark.h>

#include <string>

#include "checker/SyntaxChecker.h"

namespace {

// Runs one shared checker over two short tables and over generated texts, passing each result to
// DoNotOptimize so that the compiler can't drop the call. The table benchmarks report items per
// second. The long ones take a kind and a length as arguments, build their text before the timed
// loop, and report bytes per second under the kind's name; the marking benchmark takes only a
// length and always uses the "operands" text.
const int32_t kOperandTypes = e_filter_func | e_const_member | e_const_member_g | e_expression;
const int32_t kConstantTypes = e_const_string | e_const_float | e_const_integer | e_const_keyword | e_const_member;

struct ElementCase {
  const char16_t* text;
  int32_t nodeTypes;
};

// The same text comes back under different masks: x.amount is checked as a member alone, then
// among the constant types, then among the operand types.
const ElementCase kElements[] = {
    {u"12345", e_const_integer},     {u"-2147483647", e_const_integer}, {u"3.1415", e_const_float},
    {u"\"abc\"", e_const_string},    {u"TRUE", e_const_keyword},        {u"x.amount", e_const_member},
    {u"@g.total", e_const_member_g}, {u"1~5", e_const_secstring},       {u"x.amount", kConstantTypes},
    {u"0.10", kConstantTypes},       {u"unknown", kConstantTypes},      {u"x.amount", kOperandTypes},
};

const char16_t* const kExpressions[] = {
    u"x.a+y.b*2", u"-1+2.5", u"(x.a+1)*2", u"x.a>=1&&y.b<2", u"\"abc\"+x.name", u"(x.a-(y.b*(z.c+1)))/4",
    u"x.a++1",    u"x y",
};

// Built on the first call, which each benchmark makes before its loop, so setup isn't timed. Later
// callers get the same object, with whatever state earlier checks left in it.
CSyntaxChecker& Checker() {
  static CSyntaxChecker checker = [] {
    CSyntaxChecker c;
    c.AddKeyword(u"TRUE");
    return c;
  }();
  return checker;
}

void BM_TypedElementTable(benchmark::State& state) {
  CSyntaxChecker& checker = Checker();
  for (auto _ : state) {
    for (const ElementCase& c : kElements) benchmark::DoNotOptimize(checker.CheckTypedElement(c.text, c.nodeTypes));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof kElements / sizeof kElements[0]));
}
BENCHMARK(BM_TypedElementTable);

void BM_OperatorExpressionTable(benchmark::State& state) {
  CSyntaxChecker& checker = Checker();
  for (auto _ : state) {
    for (const char16_t* text : kExpressions) {
      bool allConstant = false;
      // The checker outlives each check, so this keeps an earlier message from carrying over into
      // the next expression.
      checker.m_strError.Empty();
      benchmark::DoNotOptimize(checker.CheckOperatorExpression(text, allConstant));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof kExpressions / sizeof kExpressions[0]));
}
BENCHMARK(BM_OperatorExpressionTable);

// A text of about length code units made of copies of unit.
CString Repeat(std::u16string_view unit, size_t length) {
  // Only whole copies are added, so the result never exceeds length: 10 units into 1024 gives 102
  // copies, 1020 units. An empty unit would loop forever.
  std::u16string text;
  while (text.size() + unit.size() <= length) text += unit;
  return CString(text);
}

CString LongText(int kind, size_t length) {
  switch (kind) {
    case 0:
      return Repeat(u"7", length);  // digits: integer and float rules
    case 1: {                       // 0.000...01: a float of many decimals
      std::u16string text = u"0.";
      // "0." and the final "1" take the other three units, so the text is exactly length long;
      // length must be at least 3, or the subtraction wraps.
      text.append(length - 3, u'0');
      return CString(text + u"1");
    }
    case 2:
      return CString(u"x") + Repeat(u"a", length - 3) + u".b";  // a long member name
    case 3:
      return Repeat(u"~", length);  // range marks
    case 4:
      return Repeat(u"x.a+y.b*2-", length) + u"1";  // many operands
    case 5:
      // Both counts are length / 2 / 5, so the parentheses balance: 1024 gives 102 of each and 613
      // units in all.
      return Repeat(u"(x.a+", length / 2) + u"1" + Repeat(u")", length / 2 / 5);  // nested operands
    case 6:
      return Repeat(u" - -1", length);  // unary minus through blanks
    case 7:
      return Repeat(u"x.a>=1&&y.b<2||", length) + u"1";  // comparisons and logic
    default:
      return Repeat(u"a", length);  // one long refused operand
  }
}

// Indexed by the kind passed to LongText, so the order must follow its cases; "refused" at 8 is
// the default.
const char* const kKindNames[] = {"digits", "decimals", "member",      "tildes", "operands",
                                  "nested", "unary",    "comparisons", "refused"};

void BM_TypedElementLong(benchmark::State& state) {
  const CString text = LongText(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  CSyntaxChecker& checker = Checker();
  const int32_t all = 0x1FF;
  for (auto _ : state) benchmark::DoNotOptimize(checker.CheckTypedElement(text, all));
  state.SetLabel(kKindNames[state.range(0)]);
  // Two bytes per UTF-16 unit, from the real length, since some kinds fall short of the one
  // requested.
  state.SetBytesProcessed(state.iterations() * text.GetLength() * 2);
}
BENCHMARK(BM_TypedElementLong)->ArgsProduct({{0, 1, 2, 3, 8}, {1 << 10, 1 << 14, 1 << 18}});

void BM_OperatorExpressionLong(benchmark::State& state) {
  const CString text = LongText(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  CSyntaxChecker& checker = Checker();
  for (auto _ : state) {
    bool allConstant = false;
    checker.m_strError.Empty();
    benchmark::DoNotOptimize(checker.CheckOperatorExpression(text, allConstant));
  }
  state.SetLabel(kKindNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * text.GetLength() * 2);
}
BENCHMARK(BM_OperatorExpressionLong)->ArgsProduct({{0, 2, 4, 5, 6, 7, 8}, {1 << 10, 1 << 14, 1 << 18}});

void BM_MarkOperatorsLong(benchmark::State& state) {
  const CString text = LongText(4, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Each round marks a fresh copy of the unmarked text; making that copy is part of the measured
    // time.
    CString copy = text;
    MarkOperators(copy);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * text.GetLength() * 2);
}
BENCHMARK(BM_MarkOperatorsLong)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 18);

}  // namespace
