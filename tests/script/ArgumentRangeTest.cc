// The argument a message names, found in its statement.
#include <gtest/gtest.h>

#include <string>

#include "script/ArgumentRange.h"

namespace kqscli {
namespace {

struct Case {
  const char16_t* statement;
  const char16_t* message;
  const char16_t* argument;  // nullptr: none found
};

TEST(ArgumentRangeTest, TheArgumentTheMessageNames) {
  const Case cases[] = {
      {u"round(-2)", u"函数[round]参数元素[1]为负值", u"-2"},
      {u"SetValue(x.a,  \"s\" )", u"函数[SetValue]参数[2]错误", u"\"s\""},
      {u"Compute(x.a, x.b)", u"函数[Compute]形参参数[2]错误", u"x.b"},
      // Commas inside nested calls, braces and strings do not cut.
      {u"F(G(1, 2), {a, b}, \"x,y\", round(-1))", u"函数[F]参数[4]错误", u"round(-1)"},
      // Calls within calls are followed inward; the name is a whole name.
      {u"SetValue(x.a, ?F(Xround(1), round(-2)))",
       u"函数[SetValue]参数[2]错误,出错提示： 函数[F]参数[2]错误,出错提示： 函数[round]参数元素[1]为负值", u"-2"},
      {u"合计 (x.a, 计数(-1))", u"函数[计数]参数元素[1]为负值", u"-1"},
      // A "(" inside a string constant is no call.
      {u"SetValue(\"round(-1)\", round(-3))", u"函数[round]参数元素[1]为负值", u"-3"},
      // No argument named, none of that number, no such call, an empty one.
      {u"round(-2)", u"函数[round]参数个数不匹配", nullptr},
      {u"round(-2)", u"函数[round]参数元素[2]为负值", nullptr},
      {u"round(-2)", u"函数[Mid]参数元素[1]错误", nullptr},
      {u"round( , 1)", u"函数[round]参数元素[1]错误", nullptr},
      {u"round(-2", u"函数[round]参数元素[1]为负值", nullptr},
      {u"round(-2)", u"函数[round]参数元素[99999999999999999999]为负值", nullptr},
  };
  for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE("case " + std::to_string(k));
    const std::u16string_view statement = c.statement;
    size_t start = 0, end = 0;
    const bool found = NamedArgument(statement, c.message, &start, &end);
    ASSERT_EQ(found, c.argument != nullptr) << static_cast<int>(start);
    if (found) {
      EXPECT_TRUE(statement.substr(start, end - start) == c.argument) << start << ", " << end;
    }
  }
}

}  // namespace
}  // namespace kqscli
