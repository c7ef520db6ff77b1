// kqs_script_consumer TABLE SCRIPT: checks a KQS script file against a
// function table with the installed script library, and prints each
// diagnostic as LINE:COLUMN: RULE: MESSAGE, or the reason nothing was
// checked.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "script/ScriptCheck.h"

namespace {

bool ReadAll(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *out = bytes.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kqs_script_consumer TABLE SCRIPT\n");
    return 2;
  }
  std::string tableBytes, scriptBytes;
  if (!ReadAll(argv[1], &tableBytes) || !ReadAll(argv[2], &scriptBytes)) {
    std::fprintf(stderr, "cannot read the table or the script\n");
    return 2;
  }
  kqscli::FunctionTable table;
  kqscli::TableFault fault;
  if (!kqscli::LoadTable(tableBytes, &table, &fault)) {
    std::printf("table refused: %s\n", fault.message.ToUtf8().c_str());
    return 2;
  }
  kqscli::CScriptCheck check(table);
  kqscli::FileReport report;
  check.Check(scriptBytes, kqscli::Encoding::kUtf8, &report);
  if (!report.decoded) {
    std::printf("not checked: %s\n", report.error.message.ToUtf8().c_str());
    return 2;
  }
  for (const kqscli::Diagnostic& d : report.diagnostics) {
    std::printf("%u:%u: %s: %s\n", static_cast<unsigned>(d.line), static_cast<unsigned>(d.column), d.rule,
                d.message.ToUtf8().c_str());
  }
  return report.diagnostics.empty() ? 0 : 1;
}
