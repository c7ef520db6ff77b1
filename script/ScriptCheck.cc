#include "script/ScriptCheck.h"

#include <string>
#include <utility>

#include "checker/SyntaxChecker.h"
#include "script/LargeMemory.h"
#include "script/Messages.h"
#include "script/StatementCheck.h"
#include "script/Suppression.h"

namespace kqscli {

bool DecodeScriptFile(CScriptDecoder& decoder, std::string_view bytes, Encoding fallback, ColumnUnit unit,
                      char16_t* text, size_t* length, Encoding* used, InputError* error) {
  DecodeFault fault;
  const bool decoded = decoder.Decode(bytes, fallback, text, length, used, &fault);
  // A file taken for UTF-8 for want of another encoding may be in another
  // one: one it cannot be read in, or one whose NUL bytes may be those of
  // UTF-16.
  const bool guessed = fallback == Encoding::kUtf8 && *used == Encoding::kUtf8 && bytes.substr(0, 3) != "\xEF\xBB\xBF";
  // Looked for in the bytes first (memchr): a text has a NUL only where its
  // bytes have one.
  const char16_t* nul = decoded && guessed && bytes.find('\0') != std::string_view::npos
                            ? std::char_traits<char16_t>::find(text, *length, u'\0')
                            : nullptr;
  if (decoded && !nul) return true;
  *error = InputError();
  if (decoded) {
    fault.byteOffset = bytes.find('\0');
    fault.message = kMsgNulBytesAsUtf16.text;
  }
  error->message = fault.message;
  error->hasByteOffset = true;
  error->byteOffset = fault.byteOffset;
  // The text decoded so far ends where the bad byte stands.
  TextPosition(std::u16string_view(text, *length), decoded ? static_cast<size_t>(nul - text) : *length, unit,
               &error->line, &error->column);
  // The encoding it reads as most likely is its own: the message says how to
  // read it so. One that read as UTF-8 with the NUL bytes of UTF-16 is not
  // checked as UTF-8; with other NUL bytes it is, read once more.
  Encoding likely = Encoding::kUtf8;
  if (guessed && decoder.LikelyEncoding(bytes, decoded, text, &likely)) {
    error->message = CString::Formatted(kMsgEncodingHint.text, error->message, EncodingLabel(likely),
                                        CString::FromUtf8(EncodingName(likely)));
    return false;
  }
  if (!decoded) return false;
  *error = InputError();
  decoder.Decode(bytes, fallback, text, length, used, &fault);
  return true;
}

// Checks the statements as the scanner hands them on, keeping the faults of
// those that no suppression comment silences, placed as they come, and
// which suppressions silenced one.
class CScriptCheck::StatementSink : public IStatementSink {
 public:
  StatementSink(const FunctionTable& table, bool fastPath) : m_statements(m_checker, &table) {
    table.FillChecker(m_checker);
    m_checker.m_bFastPath = fastPath;
  }

  void Begin(const ScannedFile& file, std::u16string_view code) {
    m_file = &file;
    m_code = code;
    found.clear();
    silenced.clear();
  }

  void Statements(StatementBatch& batch, size_t first) override {
    for (size_t run = 0; run < batch.functions.size(); ++run) {
      m_statements.SetFunction(batch.functions[run].second);
      for (size_t i = batch.functions[run].first, end = batch.RunEnd(run); i < end; ++i) {
        Statement(batch.statements[i], first + i);
      }
    }
    m_statements.Reset();
  }

  // Checks the statement with index.
  void Statement(const StatementShape& statement, size_t index) {
    if (!m_statements.Check(m_code, statement, &m_fault)) return;
    // A statement's diagnostics stand at its first character, placed by
    // the scanner.
    const size_t suppression = FindSuppression(*m_file, statement.line, m_fault.rule);
    if (suppression != kNoSuppression) {
      silenced.push_back(static_cast<uint32_t>(suppression));
      return;
    }
    m_fault.line = statement.line + 1;
    m_fault.column = statement.column;
    found.push_back(SequencedDiagnostic{StatementSequence(index), std::move(m_fault)});
    m_fault = Diagnostic();
  }

  std::vector<SequencedDiagnostic> found;
  std::vector<uint32_t> silenced;

 private:
  CSyntaxChecker m_checker;
  CStatementCheck m_statements;
  const ScannedFile* m_file = nullptr;
  std::u16string_view m_code;
  Diagnostic m_fault;
};

CScriptCheck::CScriptCheck(const FunctionTable& table, bool fastPath)
    : m_statements(std::make_unique<StatementSink>(table, fastPath)) {}
CScriptCheck::~CScriptCheck() = default;

void CScriptCheck::Check(std::string_view bytes, Encoding fallback, FileReport* report, const ScanSettings& settings) {
  *report = FileReport();
  LargeText text = AllocateText(CScriptDecoder::Capacity(bytes));
  size_t length = 0;
  if (!DecodeScriptFile(m_decoder, bytes, fallback, settings.unit, text.get(), &length, &report->encoding,
                        &report->error)) {
    return;
  }
  report->decoded = true;
  const std::u16string_view code(text.get(), length);
  ScannedFile file;
  m_statements->Begin(file, code);
  m_scanner.Scan(text.get(), length, file, *m_statements, settings);
  PlaceFaults(file, code);
  ApplySuppressions(file, code, m_statements->silenced, false);

  // The structural faults and the statements' faults merged in the order of
  // their positions, equal positions in the order the scan met them.
  std::vector<Diagnostic>& out = report->diagnostics;
  out.reserve(file.structural.size() + m_statements->found.size());
  size_t next = 0;
  auto structuralBefore = [&](size_t offset, size_t sequence) {
    for (; next < file.structural.size(); ++next) {
      const StructuralFault& s = file.structural[next];
      if (s.offset > offset || (s.offset == offset && s.sequence > sequence)) break;
      out.push_back(FaultDiagnostic(file, s));
    }
  };
  for (SequencedDiagnostic& d : m_statements->found) {
    structuralBefore(d.diagnostic.offset, d.sequence);
    out.push_back(std::move(d.diagnostic));
  }
  structuralBefore(SIZE_MAX, SIZE_MAX);
  m_statements->found.clear();
}

}  // namespace kqscli
