// The checker's face for the web playground: the page hands bytes in and
// gets JSON back, with diagnostics written exactly as kqscheck's JSON
// report writes them. One table and one check live for the page's life;
// a table that fails to load leaves the one before it in place.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "script/Decoding.h"
#include "script/Fixes.h"
#include "script/JsonText.h"
#include "script/Messages.h"
#include "script/ScriptCheck.h"
#include "script/TableLoader.h"

namespace {

using namespace kqscli;

struct Playground {
  std::unique_ptr<FunctionTable> table;
  std::unique_ptr<CScriptCheck> check;
  std::unique_ptr<CScriptFixer> fixer;
  CScriptDecoder decoder;
  std::u16string text;  // of the last check, for its fixes
  std::vector<TextEdit> edits;
  std::string answer;  // of the last call, read by the page before the next
  // Made at the start, so that memory running out needs none to be told.
  std::string outOfMemory;

  Playground() {
    outOfMemory = "{\"ok\":false,\"line\":0,\"message\":";
    AppendJsonString(outOfMemory, CString(kMsgOutOfMemory.text).ToUtf8());
    outOfMemory += ",\"error\":{\"message\":";
    AppendJsonString(outOfMemory, CString(kMsgOutOfMemory.text).ToUtf8());
    outOfMemory += ",\"line\":0,\"column\":0}}";
  }
};

Playground& State() {
  static Playground playground;
  return playground;
}

std::string_view Bytes(const char* bytes, size_t size) {
  return std::string_view(bytes ? bytes : "", bytes ? size : 0);
}

// Reads a function table: {"ok":true} once it is the table of every check
// after, else {"ok":false,"line":N,"message":"..."} with kqscheck's message
// and the line of the document it stands on (0 for none).
const char* LoadTableAnswer(const char* bytes, size_t size) {
  Playground& state = State();
  auto table = std::make_unique<FunctionTable>();
  TableFault fault;
  if (LoadTable(Bytes(bytes, size), table.get(), &fault)) {
    // The new check first, so that running out of memory keeps the old
    // pair; the old check goes before the table it reads.
    auto check = std::make_unique<CScriptCheck>(*table);
    auto fixer = std::make_unique<CScriptFixer>(*table);
    state.answer = "{\"ok\":true}";
    state.check = std::move(check);
    state.fixer = std::move(fixer);
    state.table = std::move(table);
  } else {
    state.answer = "{\"ok\":false,\"line\":" + std::to_string(fault.line) + ",\"message\":";
    AppendJsonString(state.answer, CString::Formatted(kMsgTableRefused.text, fault.message).ToUtf8());
    state.answer += "}";
  }
  return state.answer.c_str();
}

// Checks a script file's bytes (UTF-8 unless a byte order mark says else):
// {"encoding":"utf-8","diagnostics":[{"line":..,"column":..,"severity":..,
// "rule":..,"message":..}],"fixes":[..]} as kqscheck's JSON report lists a
// file's, or {"error":{"message":..,"line":..,"column":..}} when it cannot
// be checked. The fixes are kqscheck's safe ones (as --fix makes them):
// {"from":..,"to":..,"insert":..,"rule":..,"at":..}, from and to the range
// they replace and at the place of the diagnostic they mend, in UTF-16
// units of the decoded text.
const char* CheckAnswer(const char* bytes, size_t size) {
  Playground& state = State();
  if (!state.check) {
    state.answer = "{\"error\":{\"message\":";
    AppendJsonString(state.answer, CString(kMsgNoTable.text).ToUtf8());
    state.answer += ",\"line\":0,\"column\":0}}";
    return state.answer.c_str();
  }
  FileReport report;
  state.check->Check(Bytes(bytes, size), Encoding::kUtf8, &report);
  std::string& out = state.answer;
  out.clear();
  if (!report.decoded) {
    out = "{\"error\":{\"message\":";
    AppendJsonString(out, report.error.message.ToUtf8());
    out +=
        ",\"line\":" + std::to_string(report.error.line) + ",\"column\":" + std::to_string(report.error.column) + "}}";
    return out.c_str();
  }
  out = "{\"encoding\":\"";
  out += EncodingName(report.encoding);
  out += "\",\"diagnostics\":[";
  for (size_t i = 0; i < report.diagnostics.size(); ++i) {
    if (i) out += ',';
    AppendDiagnosticJson(out, report.diagnostics[i]);
  }
  out += "],\"fixes\":[";
  state.edits.clear();
  Encoding used;
  DecodeFault fault;
  if (!report.diagnostics.empty() &&
      state.decoder.Decode(Bytes(bytes, size), Encoding::kUtf8, state.text, &used, &fault))
    state.fixer->Fixes(state.text, report.diagnostics, &state.edits);
  for (size_t i = 0; i < state.edits.size(); ++i) {
    const TextEdit& e = state.edits[i];
    if (i) out += ',';
    out += "{\"from\":" + std::to_string(e.start) + ",\"to\":" + std::to_string(e.end) + ",\"insert\":";
    AppendJsonString(out, CString(e.text).ToUtf8());
    out += ",\"rule\":";
    AppendJsonString(out, e.rule);
    out += ",\"at\":" + std::to_string(e.diagnostic) + "}";
  }
  out += "]}";
  return out.c_str();
}

// Memory that runs out while an answer is made leaves the state as it was
// and answers with kqscheck's message, in the form of either call.
template <typename Call>
const char* Guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return State().outOfMemory.c_str();
  }
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* kqs_load_table(const char* bytes, size_t size) {
  return Guarded([&] { return LoadTableAnswer(bytes, size); });
}

EMSCRIPTEN_KEEPALIVE const char* kqs_check(const char* bytes, size_t size) {
  return Guarded([&] { return CheckAnswer(bytes, size); });
}

}  // extern "C"
