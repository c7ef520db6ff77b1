// The library face of kqscheck: check the bytes of one script file as a
// whole, with one reusable set of working state per thread.
//
//   kqscli::FunctionTable table;
//   kqscli::TableFault fault;
//   if (!kqscli::LoadTable(xmlBytes, &table, &fault)) ...
//   kqscli::CScriptCheck check;          // one per thread
//   check.UseTable(table);
//   kqscli::FileReport report;
//   check.CheckBytes(scriptBytes, kqscli::Encoding::kUtf8, &report);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checker/SyntaxChecker.h"
#include "cli/Decoding.h"
#include "cli/Diagnostic.h"
#include "cli/FileChecker.h"
#include "cli/TableLoader.h"

namespace kqscli {

struct FileReport {
  bool decoded = false;  // false: error tells why nothing was checked
  Encoding encoding = Encoding::kUtf8;
  InputError error;
  std::vector<Diagnostic> diagnostics;
};

class CScriptCheck {
 public:
  CScriptCheck() : m_files(m_checker) {}
  CScriptCheck(const CScriptCheck&) = delete;
  CScriptCheck& operator=(const CScriptCheck&) = delete;

  // The table the next checks use. It must outlive them; giving the same
  // table again costs nothing.
  void UseTable(const FunctionTable& table);

  // Decodes bytes (a BOM decides, else fallback) and checks the text as one
  // script file.
  void CheckBytes(std::string_view bytes, Encoding fallback, FileReport* report);

 private:
  CSyntaxChecker m_checker;
  CScriptDecoder m_decoder;
  CFileChecker m_files;
  std::u16string m_text;  // reused from file to file
  const FunctionTable* m_table = nullptr;
};

}  // namespace kqscli
