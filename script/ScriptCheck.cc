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
// those that no suppression comment silences and the warnings of the calls
// in the others, placed as they come, and which suppressions silenced one.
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
    m_awaiting.clear();
  }

  void Statements(StatementBatch& batch, size_t first) override {
    for (size_t run = 0; run < batch.functions.size(); ++run) {
      m_statements.SetFunction(batch.functions[run].second);
      for (size_t i = batch.functions[run].first, end = batch.RunEnd(run); i < end; ++i) {
        Statement(batch.statements[i], StatementSequence(first + i));
      }
    }
    m_statements.Reset();
  }

  // The warnings about calls of script functions, now that the file's
  // names are known: those that a function of the file answers are
  // dropped, and those an ignore comment silences.
  void ResolveCalls() {
    size_t kept = 0;
    for (size_t k = 0; k < found.size(); ++k) {
      const Diagnostic& d = found[k].diagnostic;
      if (m_awaiting[k]) {
        const std::u16string_view name = m_code.substr(d.nameStart, d.nameEnd - d.nameStart);
        if (DeclaresFunction(*m_file, m_code, name) || Silenced(d)) continue;
      }
      if (kept != k) found[kept] = std::move(found[k]);
      ++kept;
    }
    found.resize(kept);
    m_awaiting.clear();
  }

  std::vector<SequencedDiagnostic> found;
  std::vector<uint32_t> silenced;

 private:
  // Checks the statement of sequence: its fault, or the warnings about its
  // calls.
  void Statement(const StatementShape& statement, size_t sequence) {
    if (m_statements.Check(m_code, statement, &m_fault)) {
      Keep(statement, sequence, std::move(m_fault));
      m_fault = Diagnostic();
      return;
    }
    Diagnostic d;
    m_calls.clear();
    m_statements.WarnedCalls(m_code, statement, &m_calls);
    for (const WarnedCall& call : m_calls) {
      const std::u16string_view name = m_code.substr(call.start, call.end - call.start);
      m_statements.CallWarning(name, call.script, &d);
      d.offset = statement.start;
      d.nameStart = call.start;
      d.nameEnd = call.end;
      Keep(statement, sequence, std::move(d), call.script);
      d = Diagnostic();
    }
  }

  // A statement's diagnostics stand at its first character, placed by the
  // scanner; a call's warning that waits for the file's names is silenced
  // or not once they are known.
  void Keep(const StatementShape& statement, size_t sequence, Diagnostic&& d, bool awaiting = false) {
    d.line = statement.line + 1;
    d.column = statement.column;
    if (!awaiting && Silenced(d)) return;
    found.push_back(SequencedDiagnostic{sequence, std::move(d)});
    m_awaiting.push_back(awaiting);
  }

  bool Silenced(const Diagnostic& d) {
    const size_t suppression = FindSuppression(*m_file, d.line - 1, d.rule);
    if (suppression == kNoSuppression) return false;
    silenced.push_back(static_cast<uint32_t>(suppression));
    return true;
  }

  std::vector<WarnedCall> m_calls;
  std::vector<bool> m_awaiting;  // by entry of found: a script function's call
  CSyntaxChecker m_checker;
  CStatementCheck m_statements;
  const ScannedFile* m_file = nullptr;
  std::u16string_view m_code;
  Diagnostic m_fault;  // its buffers serve the next statement's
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
  file.keepNames = true;
  m_statements->Begin(file, code);
  m_scanner.Scan(text.get(), length, file, *m_statements, settings);
  m_statements->ResolveCalls();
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
