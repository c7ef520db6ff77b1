// Seeded statements of every form for differential tests: valid ones in the
// shapes real scripts have (assignments, calls with nested calls and string
// arguments, conditions, condition groups), and the same with a few
// characters changed. The table they call is the example table's.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "checker/SyntaxChecker.h"

namespace kqstest {

// The functions and keywords of examples/kqs-functions.xml.
inline void FillExampleTables(CSyntaxChecker& checker) {
  // These masks hold one bit for each kind of element. A slot takes a text when one of its kinds
  // does, so or-ing widens a slot, and a slot typed with member alone refuses globals such as
  // @sys.user.
  const int32_t member = e_const_member;
  const int32_t memberOrGlobal = e_const_member | e_const_member_g;
  const int32_t number = e_const_integer | e_const_float | e_const_member;
  const int32_t value = e_const_string | e_const_integer | e_const_member;
  checker.AddFunction(MakeFunctionDef(u"Len", return_integer, {{ParamElement, e_const_string | memberOrGlobal}}));
  checker.AddFunction(MakeFunctionDef(u"Left", return_string,
                                      {{ParamElement, e_const_string | member}, {ParamElement, e_const_integer}}));
  checker.AddFunction(MakeFunctionDef(
      u"Mid", return_string,
      {{ParamElement, e_const_string | member}, {ParamElement, e_const_integer}, {ParamElement, e_const_integer}}));
  checker.AddFunction(MakeFunctionDef(u"Trim", return_string, {{ParamElement, member | e_filter_func}}));
  checker.AddFunction(MakeFunctionDef(u"Upper", return_string, {{ParamElement, member}}));
  checker.AddFunction(MakeFunctionDef(u"Concat", return_string,
                                      {{ParamElement, e_const_string | member | e_filter_func},
                                       {ParamElement, e_const_string | member | e_filter_func}}));
  checker.AddFunction(
      MakeFunctionDef(u"Format", return_string, {{ParamElement, e_const_string}, {ParamElement, memberOrGlobal}}));
  checker.AddFunction(
      MakeFunctionDef(u"Contains", return_bool, {{ParamElement, member}, {ParamElement, e_const_string}}));
  checker.AddFunction(
      MakeFunctionDef(u"InRange", return_bool, {{ParamElement, member}, {ParamElement, e_const_secstring}}));
  checker.AddFunction(MakeFunctionDef(u"round", return_float, {{ParamElement, number}}));
  checker.AddFunction(MakeFunctionDef(u"Abs", return_double, {{ParamElement, number}}));
  checker.AddFunction(MakeFunctionDef(u"Max", return_double, {{ParamElement, number}, {ParamElement, number}}));
  // Declared with an empty parameter list, yet Call() writes Sum with two members. Together with
  // Today(), which is written without arguments, the statements set an empty list against both
  // forms of call.
  checker.AddFunction(MakeFunctionDef(u"Sum", return_double, {}));
  checker.AddFunction(MakeFunctionDef(u"Today", return_string, {}));
  checker.AddFunction(MakeFunctionDef(u"Year", return_integer, {{ParamElement, member | e_filter_func}}));
  checker.AddFunction(MakeFunctionDef(
      u"DateAdd", return_string,
      {{ParamElement, e_const_keyword}, {ParamElement, e_const_integer}, {ParamElement, member | e_filter_func}}));
  checker.AddFunction(MakeFunctionDef(
      u"DateDiff", return_integer,
      {{ParamElement, e_const_keyword}, {ParamElement, member}, {ParamElement, member | e_filter_func}}));
  checker.AddFunction(MakeFunctionDef(u"IsEmpty", return_bool, {{ParamElement, memberOrGlobal}}));
  checker.AddFunction(MakeFunctionDef(
      u"IIf", return_string, {{ParamCondition, e_const_keyword}, {ParamExpression, value}, {ParamExpression, value}}));
  checker.AddFunction(MakeFunctionDef(u"SetValue", return_void,
                                      {{ParamElement, memberOrGlobal}, {ParamExpression, value | e_const_float}}));
  checker.AddFunction(MakeFunctionDef(u"Compute", return_void, {{ParamElement, member}, {ParamFormal, e_expression}}));
  // A function with a string slot in an expression place, to record strings
  // through both paths.
  checker.AddFunction(
      MakeFunctionDef(u"Note", return_void, {{ParamElement, e_const_string}, {ParamExpression, e_const_string}}));
  // DAY is the only one of these that the generator writes, as the first argument of DateAdd.
  for (const char16_t* keyword : {u"TRUE", u"FALSE", u"NULL", u"DAY", u"MONTH", u"YEAR"}) checker.AddKeyword(keyword);
  checker.m_strCurFunction = u"订单计价";
}

// Each private method returns the text of one grammar form and calls the others for its parts. The
// depth passed down bounds the recursion. Forms and arguments are chosen to suit the tables of
// FillExampleTables, so a change to a signature there may need one here.
class CStatementGenerator {
 public:
  // Within one build, the seed and the order of the calls decide every statement, so a failing
  // case can be repeated from them.
  explicit CStatementGenerator(uint32_t seed) : m_random(seed) {}

  // A statement that the checker accepts, as a rule.
  std::u16string Valid() {
    // Cases 0 to 4 have one chance in ten each. The default takes 5 to 9, so half of all
    // statements are assignments.
    switch (Pick(10)) {
      case 0:
        return Group(0);
      case 1:
        // Gives two to seven terms.
        return Arith(0, 2 + Pick(6));
      case 2:
        return u"Compute(" + Member() + u", ?" + Arith(0, 2 + Pick(4)) + u")";
      case 3:
        return Pick(2) ? u"IsEmpty(" + Member() + u")" : u"Contains(" + Member() + u", " + String() + u")";
      case 4:
        return u"Note(" + String() + u", " + (Pick(2) ? String() : u"?" + Arith(1, 2)) + u")";
      default:
        return SetValue(0);
    }
  }

  // A valid statement with one to three characters inserted, removed or
  // replaced.
  std::u16string Mutated() {
    // The result may still be valid, or even unchanged: a digit can be replaced by another digit,
    // or a character by itself. A caller can compare two checks of it but can't expect a refusal.
    std::u16string text = Valid();
    static const char16_t kChars[] = u"(){}\",;:?-+*/=<>!|&^~@.#$ 0123456789abx\u4e2d\u3000\t\0";
    const int edits = 1 + Pick(3);
    // An erase can shorten the text, and Pick(0) would divide by zero, so an empty text ends the
    // loop.
    for (int k = 0; k < edits && !text.empty(); ++k) {
      // The position is that of an existing character, as erasing and replacing need. An insertion
      // therefore goes before some character and never after the last.
      const size_t at = Pick(static_cast<int>(text.size()));
      // The 1 taken off drops the terminator the compiler adds. The \0 written in the literal
      // stays in the draw, so a NUL can land inside a statement.
      const char16_t ch = kChars[Pick(static_cast<int>(sizeof kChars / sizeof kChars[0] - 1))];
      switch (Pick(3)) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), ch);
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text[at] = ch;
          break;
      }
    }
    return text;
  }

 private:
  // Gives 0 to n - 1; n must be above zero. The standard fixes the numbers mt19937 yields, but not
  // those of its distribution classes, so a plain remainder draws alike with every library.
  int Pick(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }
  // N is deduced from the array, so a list can grow without a count to update. The result is a
  // std::u16string, which lets callers join it to literals with +.
  template <size_t N>
  std::u16string One(const char16_t* const (&items)[N]) {
    return items[Pick(static_cast<int>(N))];
  }

  std::u16string Member() {
    static const char16_t* const kObjects[] = {u"order", u"customer", u"stock", u"item", u"客户"};
    static const char16_t* const kFields[] = {u"total", u"qty", u"price", u"name", u"id", u"等级", u"x1"};
    return One(kObjects) + u"." + One(kFields);
  }
  // One in six is a global. Use it only where the slot allows e_const_member_g; Left, Contains and
  // Max, for instance, don't, and are given Member().
  std::u16string MemberOrGlobal() {
    static const char16_t* const kGlobals[] = {u"@global.orders", u"@sys.today", u"@sys.user"};
    return Pick(6) == 0 ? One(kGlobals) : Member();
  }
  std::u16string Integer() {
    static const char16_t* const kIntegers[] = {u"0", u"1", u"2", u"10", u"99", u"2024", u"65535", u"2147483647"};
    return One(kIntegers);
  }
  std::u16string Number() {
    static const char16_t* const kFloats[] = {u"0.5", u"1.25", u"10.10", u"3.14159", u"0.01"};
    return Pick(3) == 0 ? One(kFloats) : Integer();
  }
  // Several words hold characters that separate or group outside quotes: a comma, a semicolon,
  // parentheses, braces, a point. Splitting "a, b" at its comma would show as a wrong argument
  // count.
  std::u16string String() {
    static const char16_t* const kWords[] = {u"\"urgent\"", u"\"call first\"", u"\"普通\"", u"\"a, b\"", u"\"50%\"",
                                             u"\"#tag\"",   u"\"A.B\"",        u"\"\"",     u"\"x{1}\"", u"\"(a;b)\""};
    return One(kWords);
  }

  // Out of ten draws, four give a member or global, two a number, two a call, one a parenthesis
  // and one a negative integer or a member.
  std::u16string Operand(int depth) {
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        return MemberOrGlobal();
      case 4:
      case 5:
        return Number();
      case 6:
        // From depth 3 on a member stands in for the parenthesis, which ends the recursion between
        // Operand and Arith.
        return depth < 3 ? u"(" + Arith(depth + 1, 2 + Pick(2)) + u")" : Member();
      case 7:
      case 8:
        return Call(depth + 1);
      default:
        // After the operator "-" this gives two signs in a row, as in order.qty--10.
        return Pick(4) == 0 ? u"-" + Integer() : Member();
    }
  }

  // Starts with a member and adds terms - 1 pairs of operator and operand: three terms may give
  // order.qty*2 + stock.price.
  std::u16string Arith(int depth, int terms) {
    static const char16_t* const kOps[] = {u"+", u"-", u"*", u"/", u" + ", u" - "};
    std::u16string text = Member();
    for (int i = 1; i < terms; ++i) text += One(kOps) + Operand(depth);
    return text;
  }

  std::u16string Call(int depth) {
    // Ends the nesting of Trim, the one form below that calls Call again. From Call(0) at most six
    // Trims stand inside each other: depths 0 to 4, then this one.
    if (depth > 4) return u"Trim(" + Member() + u")";
    switch (Pick(9)) {
      case 0:
        return u"Len(" + (Pick(2) ? String() : MemberOrGlobal()) + u")";
      case 1:
        return u"Left(" + Member() + u", " + Integer() + u")";
      case 2:
        return u"round(" + Number() + u")";
      case 3:
        return u"Max(" + Number() + u", " + Member() + u")";
      case 4:
        return u"Trim(" + (Pick(2) ? Member() : Call(depth + 1)) + u")";
      case 5:
        return u"DateAdd(DAY, " + Integer() + u", " + (Pick(2) ? u"Today()" : Member()) + u")";
      case 6:
        return u"Concat(" + (Pick(2) ? String() : Member()) + u", " + (Pick(2) ? String() : Member()) + u")";
      case 7:
        return u"Sum(" + Member() + u", " + Member() + u")";
      default:
        return u"Format(" + String() + u", " + MemberOrGlobal() + u")";
    }
  }

  std::u16string Comparison() {
    static const char16_t* const kOps[] = {u"==", u"!=", u">=", u"<=", u">", u"<", u" == ", u" > "};
    switch (Pick(6)) {
      case 0:
        return u"IsEmpty(" + MemberOrGlobal() + u")";
      case 1:
        // The range goes without quotes: 1~99 is itself an element of the kind e_const_secstring.
        return u"InRange(" + Member() + u", 1~99)";
      default:
        // The right side is an integer half the time, and a member or a string a quarter each.
        return MemberOrGlobal() + One(kOps) + (Pick(2) ? Integer() : Pick(2) ? Member() : String());
    }
  }

  std::u16string Condition() {
    const int parts = 1 + Pick(3);
    // Parentheses go around each comparison, not around the whole: (order.qty>1) && (item.id<2). A
    // single comparison never gets them.
    const bool grouped = parts > 1 && Pick(3) == 0;
    std::u16string text;
    for (int i = 0; i < parts; ++i) {
      if (i > 0) text += Pick(2) ? u" && " : u" || ";
      // Appended piece by piece: "(" + Comparison() + ")" trips a false
      // -Wrestrict of g++ 12 at -O3.
      if (grouped) text += u'(';
      text += Comparison();
      if (grouped) text += u')';
    }
    return text;
  }

  // An arithmetic expression or a call is written with a leading "?", while a plain string, number
  // or member goes without.
  std::u16string SetValue(int depth) {
    std::u16string value;
    switch (Pick(6)) {
      case 0:
        value = u"?" + Arith(depth, 2 + Pick(5));
        break;
      case 1:
        value = u"?" + Call(depth);
        break;
      case 2:
        // The last argument draws from Integer() and not Number(), because the slots of IIf don't
        // allow e_const_float, as that of SetValue does.
        value = u"?IIf(" + Condition() + u", ?" + Arith(depth + 1, 2) + u", " + (Pick(2) ? Integer() : String()) + u")";
        break;
      case 3:
        value = Pick(2) ? String() : Member();
        break;
      case 4:
        value = u"?" + Call(depth) + u" + " + Number();
        break;
      default:
        value = Number();
        break;
    }
    return u"SetValue(" + MemberOrGlobal() + u", " + value + u")";
  }

  std::u16string Group(int depth) {
    const int count = 1 + Pick(depth ? 4 : 10);
    std::u16string text = u"#{ ";
    for (int b = 0; b < count; ++b) {
      // Only the last branch can lack a condition. With a count of 1 it may be the sole branch:
      // "#{ -> : SetValue(...);" and the closing brace.
      const bool isDefault = b == count - 1 && Pick(2) == 0;
      text += u"-> ";
      if (!isDefault) text += Condition() + u" ";
      text += u": ";
      // Groups nest at depths 0 to 2, so three levels at most.
      text += depth < 2 && Pick(8) == 0 ? Group(depth + 1) : SetValue(depth + 1);
      text += u";\n   ";
    }
    return text + u"}";
  }

  // Every choice draws from this one engine, so adding or dropping a Pick changes all that follows
  // for a given seed.
  std::mt19937 m_random;
};

}  // namespace kqstest
