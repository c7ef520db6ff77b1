// kqs_consumer STATEMENT: checks one KQS statement against a table of one
// system function, f(integer), and prints "accepted" or "refused: MESSAGE".
#include <cstdio>

#include "checker/SyntaxChecker.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kqs_consumer STATEMENT\n");
    return 2;
  }
  CSyntaxChecker checker;
  checker.AddFunction(MakeFunctionDef(CString::FromUtf8("f"), return_integer, {{ParamElement, e_const_integer}}));
  checker.m_strCurFunction = CString::FromUtf8("main");
  checker.m_strError.Empty();
  if (checker.CheckExpression(CString::FromUtf8(argv[1]), ContextPlain)) {
    std::printf("accepted\n");
  } else {
    std::printf("refused: %s\n", checker.m_strError.ToUtf8().c_str());
  }
  return 0;
}
