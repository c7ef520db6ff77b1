// Every statement of a file (one a line, bench/differential/statements.py)
// through the public operations of the checker, with two function tables
// (the fuzz table and a table file); prints one line per answer: the
// operation, the result, m_strError and m_strStringArgs.
//
//   answers STATEMENTS TABLE.xml
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "checker/SyntaxChecker.h"
#include "fuzz/FuzzTable.h"
#include "script/TableLoader.h"

static std::string Unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      o += s[i] == 'n' ? '\n' : s[i];
    } else {
      o += s[i];
    }
  }
  return o;
}

static std::string Esc(const CString& t) {
  std::string s = t.ToUtf8(), o;
  for (char c : s) {
    if (c == '\n')
      o += "\\n";
    else
      o += c;
  }
  return o;
}

static void Print(const char* op, bool ok, const CSyntaxChecker& c) {
  std::printf("%s %d [%s] [%s]\n", op, ok ? 1 : 0, Esc(c.m_strError).c_str(), Esc(c.m_strStringArgs).c_str());
}

int main(int argc, char** argv) {
  CSyntaxChecker fuzzChecker;
  kqsfuzz::FillTable(fuzzChecker);
  // The checker looks names up in the table itself, so the table lives as
  // long as the checker.
  kqscli::FunctionTable table;
  CSyntaxChecker xmlChecker;
  {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    kqscli::TableFault fault;
    if (!kqscli::LoadTable(ss.str(), &table, &fault)) return 3;
    table.FillChecker(xmlChecker);
    xmlChecker.m_strCurFunction = u"calc";
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string line;
  long count = 0;
  while (std::getline(in, line)) {
    const CString text = CString::FromUtf8(Unescape(line));
    std::printf("# %ld\n", count++);
    for (CSyntaxChecker* c : {&fuzzChecker, &xmlChecker}) {
      // String arguments carry over from statement to statement within one
      // kind of check, as a caller that never empties them would see.
      for (ExprContext context : {ContextPlain, ContextFormalParam, ContextExprParam}) {
        c->m_strError.Empty();
        Print("E", c->CheckExpression(text, context), *c);
      }
      bool allConstant = false;
      c->m_strError.Empty();
      bool ok = c->CheckOperatorExpression(text, allConstant);
      std::printf("O%d ", allConstant ? 1 : 0);
      Print("", ok, *c);
      c->m_strError.Empty();
      Print("C", c->CheckFunctionCall(text), *c);
      c->m_strError.Empty();
      Print("G", c->CheckConditionGroup(text), *c);
      c->m_strError.Empty();
      Print("B", c->CheckConditionBody(text), *c);
      c->m_strError = u"x";
      int32_t defaults = 0;
      Print("R", c->CheckConditionBranch(text, &defaults), *c);
      for (int32_t types : {1, 225, 106, 511, 62, 128, 8, 1023}) {
        c->m_strError.Empty();
        Print("T", c->CheckTypedElement(text, types), *c);
      }
      CString classified = text;
      int32_t affixes = 0;
      const int32_t form = c->ClassifyStatement(classified, affixes);
      std::printf("S %d %d [%s]\n", form, affixes, Esc(classified).c_str());
      c->m_strStringArgs.Empty();
    }
  }
  return 0;
}
