// Fuzz target: arbitrary bytes checked as one whole script file through the
// path every file of kqscheck takes (cli/CheckPool.h), with each supported
// encoding as the fallback for a file without a byte order mark, on the
// example function table.
//
// What must hold for every input and encoding:
//   - checking it twice gives the same report, on a reused check and on a
//     fresh one, and the script library's one-thread check
//     (script/ScriptCheck.h, what the playground runs) gives it too;
//   - every diagnostic lies inside the decoded file: its offset at most the
//     text's length, its line and column those of the offset, the
//     diagnostics in the order of their positions, each with a message;
//   - a warning about a call names its called name after its statement's
//     start, inside the text, and its message quotes that name;
//   - an undecodable file names a byte that exists and checks nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/CheckPool.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzFiles.h"
#include "script/ScriptCheck.h"

namespace {

using kqscli::Diagnostic;
using kqscli::Encoding;
using kqscli::FileReport;

const kqscli::FunctionTable& Table() {
  static const kqscli::FunctionTable* table = kqsfuzz::LoadTableFile(KQS_EXAMPLE_TABLE);
  return *table;
}

bool Same(const FileReport& a, const FileReport& b) {
  if (a.decoded != b.decoded || a.encoding != b.encoding || a.diagnostics.size() != b.diagnostics.size()) return false;
  if (a.error.message != b.error.message || a.error.line != b.error.line || a.error.column != b.error.column ||
      a.error.byteOffset != b.error.byteOffset)
    return false;
  for (size_t i = 0; i < a.diagnostics.size(); ++i) {
    const Diagnostic &x = a.diagnostics[i], &y = b.diagnostics[i];
    if (x.offset != y.offset || x.line != y.line || x.column != y.column || x.message != y.message ||
        std::string_view(x.rule) != y.rule)
      return false;
  }
  return true;
}

// Line and column of offset: lines end at "\n", "\r\n" or a "\r" alone; a
// column counts characters, so the second half of a surrogate pair adds
// nothing.
void Position(std::u16string_view text, size_t offset, uint32_t* line, uint32_t* column) {
  *line = 1;
  *column = 1;
  for (size_t i = 0; i < offset; ++i) {
    const bool loneCr = text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n');
    if (text[i] == u'\n' || loneCr) {
      ++*line;
      *column = 1;
    } else if (text[i] < 0xDC00 || text[i] > 0xDFFF) {
      ++*column;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kqscli::CCheckWorker reused(Table());
  static kqscli::CScriptCheck library(Table());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const CString shown = CString::FromUtf8(bytes);

  for (Encoding encoding :
       {Encoding::kUtf8, Encoding::kUtf16LE, Encoding::kUtf16BE, Encoding::kGb18030, Encoding::kGbk}) {
    FileReport first, second, fresh;
    reused.CheckBytes(bytes, encoding, &first);
    reused.CheckBytes(bytes, encoding, &second);
    FUZZ_CHECK(Same(first, second), shown);
    {
      kqscli::CCheckWorker check(Table());
      check.CheckBytes(bytes, encoding, &fresh);
    }
    FUZZ_CHECK(Same(first, fresh), shown);
    FileReport alone;
    library.Check(bytes, encoding, &alone);
    FUZZ_CHECK(Same(first, alone), shown);

    if (!first.decoded) {
      FUZZ_CHECK(first.diagnostics.empty(), shown);
      FUZZ_CHECK(first.error.byteOffset < size, shown);
      FUZZ_CHECK(!first.error.message.IsEmpty(), shown);
      continue;
    }
    // The text the diagnostics point into, decoded on its own.
    kqscli::CScriptDecoder decoder;
    std::u16string text;
    Encoding used;
    kqscli::DecodeFault fault;
    FUZZ_CHECK(decoder.Decode(bytes, encoding, text, &used, &fault), shown);
    FUZZ_CHECK(used == first.encoding, shown);
    size_t previous = 0;
    for (const Diagnostic& d : first.diagnostics) {
      FUZZ_CHECK(d.offset <= text.size(), shown);
      FUZZ_CHECK(d.offset >= previous, shown);
      previous = d.offset;
      uint32_t line, column;
      Position(text, d.offset, &line, &column);
      FUZZ_CHECK(d.line == line && d.column == column, shown);
      FUZZ_CHECK(!d.message.IsEmpty() && *d.rule != '\0', shown);
    }
    for (const Diagnostic& d : alone.diagnostics) {
      if (d.nameEnd == 0) continue;
      FUZZ_CHECK(d.offset <= d.nameStart && d.nameStart < d.nameEnd && d.nameEnd <= text.size(), shown);
      const std::u16string_view name = std::u16string_view(text).substr(d.nameStart, d.nameEnd - d.nameStart);
      FUZZ_CHECK(d.message.View().find(u"[" + std::u16string(name) + u"]") != std::u16string_view::npos, shown);
    }
  }
  return 0;
}
