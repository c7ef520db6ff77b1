// Fuzz target: arbitrary bytes read as a function table file, and the
// checker then run on calls of whatever functions the table declares.
//
// What must hold for every input:
//   - reading it twice gives the same answer: the same table, or the same
//     fault on the same line;
//   - a table that loads keeps the checker's rules: every function's name is
//     its key and it has 0 to 8 parameters; names and keywords are not
//     empty and carry no white space at either end;
//   - a refused table is left empty and its fault has a message and a line
//     inside the document;
//   - calls checked with a loaded table give the same answer twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "script/TableLoader.h"

namespace {

bool SameDef(const FunctionDef& a, const FunctionDef& b) {
  if (a.name != b.name || a.paramCount != b.paramCount || a.returnValue != b.returnValue) return false;
  for (int i = 0; i < FunctionDef::kMaxParams; ++i)
    if (a.params[i].mode != b.params[i].mode || a.params[i].nodeTypes != b.params[i].nodeTypes) return false;
  return true;
}

bool SameTable(const kqscli::FunctionTable& a, const kqscli::FunctionTable& b) {
  if (a.keywords != b.keywords || a.functions.size() != b.functions.size()) return false;
  for (const auto& [name, def] : a.functions) {
    auto it = b.functions.find(name);
    if (it == b.functions.end() || !SameDef(def, it->second)) return false;
  }
  return true;
}

void CheckCalls(const kqscli::FunctionTable& table, const CString& shown) {
  CSyntaxChecker checker;
  table.FillChecker(checker);
  int tried = 0;
  for (const auto& entry : table.functions) {
    if (++tried > 8) break;
    const CString& name = entry.first;
    // The checker's time on long statements is the expression target's
    // subject; here a name of tens of thousands of units would only make
    // an input take more than its second.
    if (name.GetLength() > 1024) continue;
    for (const CString& call : {name + u"(1, x.a, \"s\")", u"?" + name + u"(" + name + u"(TRUE))",
                                u"#{-> " + name + u"(1)==1 : " + name + u"(x.a);}"}) {
      for (ExprContext context : {ContextPlain, ContextFormalParam, ContextExprParam}) {
        checker.m_strError.Empty();
        const bool first = checker.CheckExpression(call, context);
        const CString error = checker.m_strError;
        checker.m_strError.Empty();
        FUZZ_CHECK(checker.CheckExpression(call, context) == first && checker.m_strError == error, shown);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const CString shown = CString::FromUtf8(bytes);

  kqscli::FunctionTable first, second;
  kqscli::TableFault firstFault, secondFault;
  const bool loaded = kqscli::LoadTable(bytes, &first, &firstFault);
  FUZZ_CHECK(kqscli::LoadTable(bytes, &second, &secondFault) == loaded, shown);
  FUZZ_CHECK(SameTable(first, second), shown);

  if (!loaded) {
    FUZZ_CHECK(first.functions.empty() && first.keywords.empty(), shown);
    FUZZ_CHECK(firstFault.line == secondFault.line && firstFault.message == secondFault.message, shown);
    FUZZ_CHECK(!firstFault.message.IsEmpty(), shown);
    // A line ends at a line feed, a carriage return or both.
    const int lines = 1 + static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n') +
                                           std::count(bytes.begin(), bytes.end(), '\r'));
    FUZZ_CHECK(firstFault.line >= 0 && firstFault.line <= lines, shown);
    return 0;
  }
  // XML's white space: space, tab, line feed, carriage return.
  auto trimmed = [](const CString& text) {
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    return !text.IsEmpty() && !space(text.GetAt(0)) && !space(text.GetAt(text.GetLength() - 1));
  };
  for (const auto& [name, def] : first.functions) {
    FUZZ_CHECK(def.name == name && trimmed(name), shown);
    FUZZ_CHECK(def.paramCount >= 0 && def.paramCount <= FunctionDef::kMaxParams, shown);
  }
  for (const auto& entry : first.keywords) FUZZ_CHECK(trimmed(entry.first), shown);
  CheckCalls(first, shown);
  return 0;
}
