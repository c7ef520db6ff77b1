// Timing of whole statements through CheckExpression: expressions, calls
// with nested calls, condition groups of 16 branches, and long texts of each
// form at 1 Ki, 16 Ki and 256 Ki code units, so that the growth with the
// length shows (it should be linear). Each is timed with the fast path in
// front of the rules ("fast") and with the rules alone ("rules").
#include <benchmark/benchmark.h>

#include <string>

#include "checker/SyntaxChecker.h"

namespace {

const int32_t kNumberOrMember = e_const_integer | e_const_float | e_const_member;
const int32_t kOperandTypes = e_filter_func | e_const_member | e_const_member_g | e_expression;

CSyntaxChecker& Checker() {
  static CSyntaxChecker checker = [] {
    CSyntaxChecker c;
    c.AddFunction(MakeFunctionDef(u"abs", return_float, {{ParamElement, kNumberOrMember | e_filter_func}}));
    c.AddFunction(
        MakeFunctionDef(u"round", return_float, {{ParamElement, kNumberOrMember}, {ParamElement, e_const_integer}}));
    c.AddFunction(
        MakeFunctionDef(u"concat", return_string, {{ParamElement, e_const_string}, {ParamElement, e_const_string}}));
    c.AddFunction(MakeFunctionDef(u"isnull", return_bool, {{ParamElement, e_const_member}}));
    c.AddFunction(MakeFunctionDef(u"sum", return_float, {{ParamExpression, kOperandTypes}}));
    c.AddFunction(MakeFunctionDef(u"setv", return_void, {{ParamElement, e_const_member}, {ParamFormal, 0}}));
    c.AddFunction(MakeFunctionDef(u"when", return_bool, {{ParamCondition, e_const_integer | e_filter_func}}));
    c.AddFunction(MakeFunctionDef(u"iif", return_integer,
                                  {{ParamCondition, e_const_integer},
                                   {ParamExpression, kNumberOrMember | e_const_string},
                                   {ParamExpression, kNumberOrMember | e_const_string}}));
    c.AddKeyword(u"TRUE");
    c.m_strCurFunction = u"计算总额";
    return c;
  }();
  return checker;
}

std::u16string Group16(std::u16string_view condition, std::u16string_view body) {
  std::u16string text = u"#{";
  for (int i = 0; i < 15; ++i) {
    text += u"-> ";
    text += condition;
    text += u" : ";
    text += body;
    text += u"; ";
  }
  text += u"-> : ";
  text += body;
  return text + u";}";
}

const std::u16string kStatements[] = {
    u"x.a+y.b*2",
    u"abs(round(x.a, 2))",
    u"iif(x.a>1 && isnull(x.b), ?abs(abs(x.c)), concat(\"a\", \"b\"))",
    u"setv(x.a, ?x.b+abs(1)*sum(x.c))",
    u"sum(x.a+abs(x.b)+计算税额(1, \"a\"))",
    Group16(u"x.a>1 || isnull(x.b)", u"abs(x.c)+1"),
    Group16(u"x.a==1", Group16(u"x.b<2", u"x.c")),
    u"x y",
    u"abs(x y)",
};

// The tier a benchmark argument names: 1 the fast path, 0 the rules alone.
CSyntaxChecker& Tier(int64_t fast) {
  CSyntaxChecker& checker = Checker();
  checker.m_bFastPath = fast != 0;
  return checker;
}
const char* TierName(int64_t fast) { return fast ? "fast" : "rules"; }

void BM_StatementTable(benchmark::State& state) {
  CSyntaxChecker& checker = Tier(state.range(0));
  for (auto _ : state) {
    for (const std::u16string& text : kStatements) {
      checker.m_strError.Empty();
      checker.m_strStringArgs.Empty();
      benchmark::DoNotOptimize(checker.CheckExpression(CString(text), ContextPlain));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof kStatements / sizeof kStatements[0]));
  state.SetLabel(TierName(state.range(0)));
}
BENCHMARK(BM_StatementTable)->Arg(1)->Arg(0);

// One typical statement of each form, timed on its own: the per-statement
// cost that a host pays while a script is typed.
struct FormCase {
  const char* name;
  const char16_t* text;
};

const FormCase kForms[] = {
    {"expression", u"x.a*2-x.b/(x.c+1.5)"},
    {"call", u"setv(x.a, ?x.b+abs(x.c)*2)"},
    {"nestedCall", u"iif(x.a>1 && isnull(x.b), ?abs(abs(x.c)), concat(\"a\", \"b\"))"},
    {"group", u"#{-> x.a>1 : setv(x.b, ?x.c+1); -> isnull(x.d) : setv(x.b, 2); -> : setv(x.b, 0);}"},
    {"nestedGroup", u"#{-> x.a>1 : #{-> x.b==2 : setv(x.c, 1); -> : setv(x.c, 2);}; -> : setv(x.c, 0);}"},
    {"comment", u"/* total */ setv(x.a, ?x.b+1)"},
    {"refused", u"x.a++1"},
};

void BM_StatementForm(benchmark::State& state) {
  const FormCase& form = kForms[state.range(0)];
  const CString text(form.text);
  CSyntaxChecker& checker = Tier(state.range(1));
  for (auto _ : state) {
    checker.m_strError.Empty();
    checker.m_strStringArgs.Empty();
    benchmark::DoNotOptimize(checker.CheckExpression(text, ContextPlain));
  }
  state.SetLabel(std::string(form.name) + "/" + TierName(state.range(1)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatementForm)
    ->ArgsProduct({benchmark::CreateDenseRange(0, sizeof kForms / sizeof kForms[0] - 1, 1), {1, 0}});

// Copies of unit, as many as fit in about length code units.
std::u16string Repeat(std::u16string_view unit, size_t length) {
  std::u16string text;
  while (text.size() + unit.size() <= length) text += unit;
  return text;
}

CString LongStatement(int kind, size_t length) {
  switch (kind) {
    case 0:  // an expression of calls and members
      return CString(Repeat(u"abs(x.a)*x.b+concat(\"a\", \"b\")-", length) + u"1");
    case 1:  // a call whose argument is a long expression with nested calls
      return CString(u"sum(" + Repeat(u"x.a+abs(abs(x.b))*", length) + u"1)");
    case 2:  // script-function calls as operands
      return CString(Repeat(u"计算税额(1, \"a\", x.b)+", length) + u"1");
    case 3:  // a group of 16 branches with long conditions
      return CString(Group16(Repeat(u"x.a>=1&&isnull(x.b)||", length / 16) + u"1", u"x.c"));
    case 4:  // a group of 16 branches with long bodies
      return CString(Group16(u"x.a>1", Repeat(u"x.c+abs(1)-", length / 16) + u"1"));
    case 5:  // a long condition argument
      return CString(u"when(" + Repeat(u"x.a>=1||isnull(x.b)&&", length) + u"1)");
    case 6:  // block comments before the body
      return CString(Repeat(u"/* c */", length) + u"x.a");
    default:  // a long refused operand deep in a call
      return CString(u"sum(x.a+abs(" + Repeat(u"y", length) + u" z))");
  }
}

const char* const kKindNames[] = {"expression",  "callArgument", "scriptCalls", "groupConditions",
                                  "groupBodies", "condition",    "comments",    "refused"};

void BM_StatementLong(benchmark::State& state) {
  const CString text = LongStatement(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  CSyntaxChecker& checker = Tier(state.range(2));
  for (auto _ : state) {
    checker.m_strError.Empty();
    checker.m_strStringArgs.Empty();
    benchmark::DoNotOptimize(checker.CheckExpression(text, ContextPlain));
  }
  state.SetLabel(std::string(kKindNames[state.range(0)]) + "/" + TierName(state.range(2)));
  state.SetBytesProcessed(state.iterations() * text.GetLength() * 2);
}
BENCHMARK(BM_StatementLong)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1 << 10, 1 << 14, 1 << 18}, {1, 0}});

}  // namespace
