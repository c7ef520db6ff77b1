/*
 * Fills a checker with a small function table built in code, so no table file is read. The helpers
 * pair a slot mode with a mask of node types, MakeFunctionDef joins such slots with a name and a
 * return type, and FillTable adds the results, then the keywords and a current function name.
 * ExpressionFuzzer fills one checker this way and copies it for its other checkers.
 */
#include "fuzz/FuzzTable.h"

namespace kqsfuzz {
namespace {

ParamDef Element(int32_t nodeTypes) { return {ParamElement, nodeTypes}; }
// The mask is 0 because a formal slot lists no node types.
ParamDef Formal() { return {ParamFormal, 0}; }
ParamDef Expression(int32_t nodeTypes) { return {ParamExpression, nodeTypes}; }
ParamDef Condition(int32_t nodeTypes) { return {ParamCondition, nodeTypes}; }

const int32_t kNumber = e_const_integer | e_const_float;
// Numbers and strings are not in this mask; a slot that wants them adds their bits, as sum does
// with e_const_string.
const int32_t kOperand = e_filter_func | e_const_member | e_const_member_g | e_expression;
// The nine lowest bits, all set: 1 + 2 + 4 + ... + 256 = 511.
const int32_t kAny = 511;

}  // namespace

// Only adds to the checker and clears nothing, so entries already there stay.
void FillTable(CSyntaxChecker& checker) {
  // The names a script calls most: arithmetic, strings, dates, lookups.
  checker.AddFunction(
      MakeFunctionDef(u"round", return_integer, {Element(kNumber | e_const_member), Element(e_const_integer)}));
  checker.AddFunction(MakeFunctionDef(u"abs", return_float, {Element(kNumber | e_filter_func | e_const_member)}));
  checker.AddFunction(MakeFunctionDef(u"len", return_integer, {Element(e_const_string | e_const_member)}));
  checker.AddFunction(
      MakeFunctionDef(u"substr", return_string,
                      {Element(e_const_string | e_const_member), Element(e_const_integer), Element(e_const_integer)}));
  checker.AddFunction(MakeFunctionDef(u"strcat", return_string, {Element(e_const_string), Element(e_const_string)}));
  checker.AddFunction(MakeFunctionDef(u"isnull", return_bool, {Element(e_const_member | e_const_member_g)}));
  checker.AddFunction(MakeFunctionDef(u"exists", return_bool, {Element(e_const_keyword)}));
  checker.AddFunction(
      MakeFunctionDef(u"getvalue", return_double, {Element(e_const_string), Element(e_const_secstring)}));
  checker.AddFunction(MakeFunctionDef(u"iif", return_integer,
                                      {Condition(e_const_integer), Expression(kOperand), Expression(kOperand)}));
  checker.AddFunction(MakeFunctionDef(u"setvalue", return_void, {Element(e_const_member), Formal()}));
  checker.AddFunction(MakeFunctionDef(u"sum", return_float, {Expression(e_const_string | kOperand)}));
  // An empty list defines a function without parameters.
  checker.AddFunction(MakeFunctionDef(u"today", return_string, {}));
  checker.AddFunction(MakeFunctionDef(u"call", return_bool, {Element(e_filter_func | e_expression), Element(kAny)}));
  checker.AddFunction(MakeFunctionDef(u"f", return_bool, {Element(e_const_integer)}));
  // The longest list here, eight slots: seven number elements, then an expression slot in last
  // place.
  checker.AddFunction(MakeFunctionDef(u"max8", return_integer,
                                      {Element(kNumber), Element(kNumber), Element(kNumber), Element(kNumber),
                                       Element(kNumber), Element(kNumber), Element(kNumber), Expression(kOperand)}));
  // A slot mode outside the four known ones: its argument is not checked.
  checker.AddFunction(MakeFunctionDef(u"odd", return_bool, {ParamDef{7, e_const_integer}}));

  for (const char16_t* keyword : {u"TRUE", u"FALSE", u"NULL", u"SYSDATE", u"ALL"}) checker.AddKeyword(keyword);
  checker.m_strCurFunction = u"计算总价";
}

}  // namespace kqsfuzz
