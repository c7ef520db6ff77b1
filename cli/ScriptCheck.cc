#include "cli/ScriptCheck.h"

#include "cli/FileScanner.h"

namespace kqscli {

void CScriptCheck::UseTable(const FunctionTable& table) {
  if (m_table == &table) return;
  table.FillChecker(m_checker);
  m_table = &table;
}

void CScriptCheck::CheckBytes(std::string_view bytes, Encoding fallback, FileReport* report) {
  report->diagnostics.clear();
  report->error = InputError();
  DecodeFault fault;
  report->decoded = m_decoder.Decode(bytes, fallback, m_text, &report->encoding, &fault);
  if (!report->decoded) {
    report->error.message = fault.message;
    report->error.hasByteOffset = true;
    report->error.byteOffset = fault.byteOffset;
    // The text decoded so far ends where the bad byte stands.
    TextPosition(m_text, m_text.size(), &report->error.line, &report->error.column);
    return;
  }
  m_files.Check(m_text, report->diagnostics);
  // A huge file's buffer is not kept for the next, small one.
  if (m_text.capacity() > (64u << 20)) std::u16string().swap(m_text);
}

}  // namespace kqscli
