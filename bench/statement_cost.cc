// The cost of single statements through CheckExpression, to be counted
// under callgrind: each line of a file is checked ROUNDS times with the
// function table of a table file, with the fast path or with the rules
// alone. Run it once with ROUNDS and once with 0; the difference of the
// instruction counts over ROUNDS is the cost of one pass over the lines.
// Prints how many checks accepted.
//
//   statement_cost STATEMENTS TABLE.xml ROUNDS [fast|rules]
//   valgrind --tool=callgrind statement_cost one.txt examples/kqs-functions.xml 1000 fast
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "checker/SyntaxChecker.h"
#include "script/TableLoader.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: statement_cost STATEMENTS TABLE.xml ROUNDS [fast|rules]\n");
    return 2;
  }
  // The checker looks names up in the table itself, so the table lives as
  // long as the checker.
  kqscli::FunctionTable table;
  CSyntaxChecker checker;
  {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    kqscli::TableFault fault;
    if (!in || !kqscli::LoadTable(text.str(), &table, &fault)) {
      std::fprintf(stderr, "statement_cost: cannot load the table %s\n", argv[2]);
      return 2;
    }
    table.FillChecker(checker);
  }
  checker.m_strCurFunction = u"calc";
  checker.m_bFastPath = argc < 5 || std::strcmp(argv[4], "rules") != 0;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "statement_cost: cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<CString> statements;
  for (std::string line; std::getline(in, line);) statements.push_back(CString::FromUtf8(line));
  const long rounds = std::atol(argv[3]);
  long accepted = 0;
  for (long i = 0; i < rounds; ++i) {
    for (const CString& statement : statements) {
      checker.m_strError.Empty();
      checker.m_strStringArgs.Empty();
      accepted += checker.CheckExpression(statement, ContextPlain);
    }
  }
  std::printf("%ld\n", accepted);
  return 0;
}
