// A whole script file checked on the calling thread: its bytes decoded (a
// byte order mark decides, else the fallback encoding), its file grammar
// scanned, its statements checked against one function table, the calls
// in the statements the checker accepts warned about (the file is all the
// files checked: a script function is one it declares), and its
// diagnostics, silenced by its "/* kqscheck: ignore */" comments, in the
// order of their positions. This is the script library's face for a
// program that checks one file at a time (the web playground, a consumer
// of the installed package); kqscheck checks the same way on many threads.
//
//   kqscli::FunctionTable table;
//   kqscli::TableFault fault;
//   if (!kqscli::LoadTable(tableBytes, &table, &fault)) ...
//   kqscli::CScriptCheck check(table);
//   kqscli::FileReport report;
//   check.Check(scriptBytes, kqscli::Encoding::kUtf8, &report);
//   for (const kqscli::Diagnostic& d : report.diagnostics) ... d.line, d.column, d.rule, d.message
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "script/Decoding.h"
#include "script/Diagnostic.h"
#include "script/FileScanner.h"
#include "script/TableLoader.h"

namespace kqscli {

// What checking one file found.
struct FileReport {
  bool decoded = false;  // false: error tells why nothing was checked
  Encoding encoding = Encoding::kUtf8;
  InputError error;
  std::vector<Diagnostic> diagnostics;
};

// Decodes a script file's bytes into text (CScriptDecoder::Capacity(bytes)
// units). On a fault, error tells it: the message, the byte offset, and the
// line and column (in unit) where the text decoded so far ends. A file taken
// for UTF-8 for want of another encoding that reads as another one (GB18030,
// or UTF-16 by its NUL bytes) most likely is: the message says how to read
// it so, and one that read as UTF-8 with the NUL bytes of UTF-16 is not
// checked.
bool DecodeScriptFile(CScriptDecoder& decoder, std::string_view bytes, Encoding fallback, ColumnUnit unit,
                      char16_t* text, size_t* length, Encoding* used, InputError* error);

class CScriptCheck {
 public:
  // table must outlive the check; fastPath as CSyntaxChecker::m_bFastPath.
  explicit CScriptCheck(const FunctionTable& table, bool fastPath = true);
  ~CScriptCheck();
  CScriptCheck(const CScriptCheck&) = delete;
  CScriptCheck& operator=(const CScriptCheck&) = delete;

  // Checks bytes as one script file; columns in settings.unit. Memory that
  // runs out throws std::bad_alloc and leaves the check fit for the next.
  void Check(std::string_view bytes, Encoding fallback, FileReport* report,
             const ScanSettings& settings = ScanSettings());

 private:
  class StatementSink;

  CScriptDecoder m_decoder;
  CFileScanner m_scanner;
  std::unique_ptr<StatementSink> m_statements;
};

}  // namespace kqscli
