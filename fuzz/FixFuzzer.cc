// Fuzz target: arbitrary bytes checked as one script file (UTF-8 unless a
// byte order mark says otherwise) on the example function table, and the
// safe fixes made in it.
//
// What must hold for every input:
//   - the fixes lie inside the text, in order, none overlapping another;
//   - the fixed text, checked again, has no diagnostic that the original
//     lacked (lines, rules and messages compared: a fix moves no line), but
//     the warnings about calls in a statement that a fix made acceptable,
//     and about calls of a function whose header a fix renamed, and
//     on the line of a fix's diagnostic, fewer of its rule by the number of
//     such fixes;
//   - fixing the fixed text changes nothing;
//   - the fixes made in the file's bytes (cli/FixCommand.h) decode to the
//     fixed text, for UTF-8 and UTF-16 alike.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/FixCommand.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzFiles.h"
#include "script/Fixes.h"
#include "script/ScriptCheck.h"

namespace {

using kqscli::Diagnostic;
using kqscli::Encoding;
using kqscli::FileReport;
using kqscli::TextEdit;

const kqscli::FunctionTable& Table() {
  static const kqscli::FunctionTable* table = kqsfuzz::LoadTableFile(KQS_EXAMPLE_TABLE);
  return *table;
}

using Key = std::tuple<uint32_t, std::string, std::u16string>;

// Each diagnostic's line, rule and message, counted.
std::map<Key, int> Counted(const FileReport& report) {
  std::map<Key, int> out;
  for (const Diagnostic& d : report.diagnostics) ++out[Key{d.line, d.rule, std::u16string(d.message.View())}];
  return out;
}

// The line (from 1) of offset.
uint32_t LineOf(std::u16string_view text, size_t offset) {
  uint32_t line = 1;
  for (size_t i = 0; i < offset; ++i) {
    const bool loneCr = text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n');
    if (text[i] == u'\n' || loneCr) ++line;
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kqscli::CScriptCheck check(Table());
  static kqscli::CScriptFixer fixer(Table());
  static kqscli::CScriptDecoder decoder;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const CString shown = CString::FromUtf8(bytes);

  FileReport before;
  check.Check(bytes, Encoding::kUtf8, &before);
  if (!before.decoded) return 0;
  std::u16string text;
  Encoding used;
  kqscli::DecodeFault fault;
  FUZZ_CHECK(decoder.Decode(bytes, Encoding::kUtf8, text, &used, &fault), shown);
  std::vector<TextEdit> edits;
  fixer.Fixes(text, before.diagnostics, &edits);
  for (size_t i = 0; i < edits.size(); ++i) {
    FUZZ_CHECK(edits[i].start <= edits[i].end && edits[i].end <= text.size(), shown);
    FUZZ_CHECK(i == 0 || edits[i - 1].end <= edits[i].start, shown);
  }
  if (edits.empty()) return 0;
  const std::u16string fixed = kqscli::ApplyEdits(text, edits);

  // The fixed text, in the file's own encoding, from its bytes.
  std::string fixedBytes;
  CString why;
  FUZZ_CHECK(kqscli::EditBytes(bytes, used, edits, &fixedBytes, &why), shown);
  std::u16string again;
  Encoding againUsed;
  FUZZ_CHECK(decoder.Decode(fixedBytes, Encoding::kUtf8, again, &againUsed, &fault), shown);
  FUZZ_CHECK(again == fixed && againUsed == used, shown);
  // The same text as UTF-16 LE, fixed in its bytes.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : text) utf16 += static_cast<char>(c & 0xFF), utf16 += static_cast<char>(c >> 8);
  FUZZ_CHECK(kqscli::EditBytes(utf16, Encoding::kUtf16LE, edits, &fixedBytes, &why), shown);
  FUZZ_CHECK(decoder.Decode(fixedBytes, Encoding::kUtf8, again, &againUsed, &fault) && again == fixed, shown);

  FileReport after;
  check.Check(fixedBytes, Encoding::kUtf8, &after);
  FUZZ_CHECK(after.decoded, shown);
  // Nothing new, but the warnings about calls that the checker now reads:
  // in the statements fixed, and of a function renamed anywhere.
  std::map<Key, int> left = Counted(before);
  std::set<uint32_t> fixedLines;
  bool renamed = false;
  for (const TextEdit& e : edits) {
    fixedLines.insert(LineOf(text, e.diagnostic));
    renamed = renamed || std::string_view(e.rule) == "illegal-chinese";
  }
  for (const auto& [key, count] : Counted(after)) {
    const std::string& rule = std::get<1>(key);
    const bool call = rule == "unknown-name" || rule == "undefined-function";
    if (call && (fixedLines.count(std::get<0>(key)) || (renamed && rule == "undefined-function"))) continue;
    FUZZ_CHECK(left[key] >= count, shown);
  }
  // Each fix mends its diagnostic: on that one's line, the diagnostics of its rule
  // are fewer by the number of fixes of that rule there.
  std::map<std::pair<uint32_t, std::string>, int> mended;
  for (const TextEdit& e : edits) ++mended[{LineOf(text, e.diagnostic), e.rule}];
  for (const Diagnostic& d : before.diagnostics) {
    auto at = mended.find({d.line, d.rule});
    if (at != mended.end()) --at->second;
  }
  for (const Diagnostic& d : after.diagnostics) {
    auto at = mended.find({d.line, d.rule});
    if (at != mended.end()) ++at->second;
  }
  for (const auto& [place, excess] : mended) FUZZ_CHECK(excess <= 0, shown);
  // Fixed once, nothing is left to fix.
  std::vector<TextEdit> second;
  fixer.Fixes(fixed, after.diagnostics, &second);
  FUZZ_CHECK(second.empty(), shown);
  return 0;
}
