// The exact-name lookups in the function table and the keyword set: every
// name filled in is found, and no other, whatever the size of the table
// (each size has its own number of buckets), in the checker's own tables and
// in shared ones.
#include <gtest/gtest.h>

#include <string>

#include "checker/SyntaxChecker.h"

namespace {

// Names of several lengths, some beyond ASCII, so that both the short and
// the long steps of the hash are used.
CString Name(const char16_t* stem, int i) {
  std::u16string name(stem);
  for (int k = i; k > 0; k /= 7) name += static_cast<char16_t>(u'a' + k % 7);
  if (i % 3 == 0) name += u"订单";
  return CString(name);
}

// A function of one integer: a call of it with a member is refused, where
// a call of a name that is not in the table, a script function's, takes a
// member.
FunctionDef Function(const CString& name) {
  return MakeFunctionDef(name, return_bool, {ParamDef{ParamElement, e_const_integer}});
}

void ExpectLookups(CSyntaxChecker& checker, int size) {
  for (int i = 0; i < size + 3; ++i) {
    const bool present = i < size;
    const CString keyword = Name(u"K", i);
    EXPECT_EQ(checker.CheckTypedElement(keyword, e_const_keyword), present) << size << " " << keyword.ToUtf8();
    const CString call = Name(u"F", i) + u"(order.net)";
    EXPECT_EQ(checker.CheckExpression(call, ContextPlain), !present) << size << " " << call.ToUtf8();
    // A name one unit longer or shorter than one filled in is not found (no
    // name ends in a lone "订" or in "x").
    EXPECT_FALSE(checker.CheckTypedElement(keyword + u"x", e_const_keyword)) << keyword.ToUtf8();
    const CString shorter = keyword.Left(keyword.GetLength() - 1);
    EXPECT_TRUE(i % 3 != 0 || !checker.CheckTypedElement(shorter, e_const_keyword)) << shorter.ToUtf8();
  }
}

TEST(TableLookup, FindsEveryNameFilledInAndNoOther) {
  for (int size = 0; size <= 120; size += size < 20 ? 1 : 9) {
    CSyntaxChecker own;
    CCheckerTables shared;
    for (int i = 0; i < size; ++i) {
      own.AddKeyword(Name(u"K", i));
      own.AddFunction(Function(Name(u"F", i)));
      shared.keywords[Name(u"K", i)] = 1;
      shared.functions[Name(u"F", i)] = Function(Name(u"F", i));
    }
    for (bool fastPath : {true, false}) {
      own.m_bFastPath = fastPath;
      ExpectLookups(own, size);
      CSyntaxChecker sharing;
      sharing.m_bFastPath = fastPath;
      sharing.ShareTables(&shared);
      ExpectLookups(sharing, size);
    }
  }
}

TEST(TableLookup, NamesTakenOutAreNotFound) {
  CSyntaxChecker checker;
  for (int i = 0; i < 50; ++i) checker.AddKeyword(Name(u"K", i));
  for (int i = 0; i < 50; i += 2) checker.m_mapKeywords.erase(Name(u"K", i));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(checker.CheckTypedElement(Name(u"K", i), e_const_keyword), i % 2 == 1) << i;
}

}  // namespace
