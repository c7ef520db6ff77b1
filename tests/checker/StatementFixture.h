// A checker with a small, realistic function table and keyword set, shared
// by the statement, call, group and condition tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "checker/SyntaxChecker.h"

namespace kqstest {

inline std::string Show(const CString& text) { return text.ToUtf8(); }

const int32_t kNumberOrMember = e_const_integer | e_const_float | e_const_member;
const int32_t kOperandTypes = e_filter_func | e_const_member | e_const_member_g | e_expression;

inline void FillTables(CSyntaxChecker& checker) {
  // abs(x): a number, a member or another call.
  checker.AddFunction(MakeFunctionDef(u"abs", return_float, {{ParamElement, kNumberOrMember | e_filter_func}}));
  checker.AddFunction(
      MakeFunctionDef(u"round", return_float, {{ParamElement, kNumberOrMember}, {ParamElement, e_const_integer}}));
  checker.AddFunction(
      MakeFunctionDef(u"left", return_string, {{ParamElement, e_const_string}, {ParamElement, e_const_integer}}));
  checker.AddFunction(
      MakeFunctionDef(u"concat", return_string, {{ParamElement, e_const_string}, {ParamElement, e_const_string}}));
  checker.AddFunction(MakeFunctionDef(u"iskey", return_bool, {{ParamElement, e_const_keyword}}));
  checker.AddFunction(MakeFunctionDef(u"isnull", return_bool, {{ParamElement, e_const_member | e_const_member_g}}));
  checker.AddFunction(MakeFunctionDef(u"count", return_integer, {{ParamElement, e_const_member}}));
  // format(s): an expression argument that records a string constant.
  checker.AddFunction(MakeFunctionDef(u"format", return_string, {{ParamExpression, e_const_string}}));
  // pair("a", "b" or an expression)
  checker.AddFunction(
      MakeFunctionDef(u"pair", return_string, {{ParamElement, e_const_string}, {ParamExpression, e_const_string}}));
  // sum(expression)
  checker.AddFunction(MakeFunctionDef(u"sum", return_float, {{ParamExpression, kOperandTypes}}));
  // setv(member, ?expression)
  checker.AddFunction(
      MakeFunctionDef(u"setv", return_void, {{ParamElement, e_const_member}, {ParamFormal, e_const_integer}}));
  // let(?expression)
  checker.AddFunction(MakeFunctionDef(u"let", return_void, {{ParamFormal, 0}}));
  // iif(condition, expression, expression)
  checker.AddFunction(MakeFunctionDef(u"iif", return_integer,
                                      {{ParamCondition, e_const_integer},
                                       {ParamExpression, kNumberOrMember | e_const_string},
                                       {ParamExpression, kNumberOrMember | e_const_string}}));
  // when(condition or call)
  checker.AddFunction(MakeFunctionDef(u"when", return_bool, {{ParamCondition, e_const_integer | e_filter_func}}));
  checker.AddFunction(MakeFunctionDef(u"today", return_string, {}));
  // raw(x): a slot whose mode is none of the four, so it is not checked.
  checker.AddFunction(MakeFunctionDef(u"raw", return_void, {{7, 0}}));
  checker.AddKeyword(u"TRUE");
  checker.AddKeyword(u"FALSE");
  checker.AddKeyword(u"NULL");
  checker.m_strCurFunction = u"计算总额";
}

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override { FillTables(checker); }

  // Runs check with an empty error and reports the answer and the message.
  template <class Check>
  ::testing::AssertionResult Expect(const CString& text, bool ok, const char16_t* error, Check&& check) {
    checker.m_strError.Empty();
    const bool got = check(text);
    if (got == ok && checker.m_strError == error) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "[" << Show(text) << "] gave " << (got ? "true" : "false") << " with ["
                                         << Show(checker.m_strError) << "], expected " << (ok ? "true" : "false")
                                         << " with [" << Show(error) << "]";
  }

  CSyntaxChecker checker;
};

}  // namespace kqstest
