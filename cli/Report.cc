#include "cli/Report.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "cli/Messages.h"
#include "common/Utf16.h"
#include "script/JsonText.h"
#include "script/Selection.h"
#include "workspace/FileSystem.h"
#include "workspace/Inputs.h"

namespace kqscli {

namespace {

std::string Utf8(const CString& text) { return text.ToUtf8(); }

// The code point of the valid UTF-8 sequence of length bytes at s.
uint32_t CodePoint(const unsigned char* s, size_t length) {
  if (length == 1) return s[0];
  uint32_t c = s[0] & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (s[k] & 0x3F);
  return c;
}

// Characters a text shows nothing of, or shows in another order than it
// holds them: the format characters (general category Cf: the bidirectional
// embeddings, overrides and isolates, zero-width spaces and joiners, the
// byte order mark, the tags) and the line and paragraph separators. Beside
// a name they would make it read as another's.
bool IsInvisible(uint32_t c) {
  static const struct {
    uint32_t first, last;
  } kRanges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  // None from U+2070 to U+FEFE, where CJK text lies.
  if (c < 0xAD || (c > 0x206F && c < 0xFEFF)) return false;
  for (const auto& range : kRanges) {
    if (c < range.first) return false;
    if (c <= range.last) return true;
  }
  return false;
}

// Appends text to out as Shown gives it, and for a name as ShownName does.
// Runs of plain ASCII and of valid sequences that are no control or
// invisible character go over whole.
void AppendShown(std::string& out, std::string_view text, bool name = false) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t plain = 0;  // start of the run not yet appended
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c < 0x7F && !(name && c == '\\')) {
      ++i;
      continue;
    }
    const size_t length = c < 0x80 ? 1 : Utf8Length(s + i, n - i);
    const uint32_t point = length > 0 ? CodePoint(s + i, length) : 0;
    if (length > 1 && point >= 0xA0 && !IsInvisible(point)) {
      i += length;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    if (c == '\\') {
#ifdef _WIN32
      // No Windows name holds a backslash: it is a separator, as "/" is.
      out.push_back('/');
#else
      out += "\\\\";
#endif
    } else if (length > 1) {  // U+0080 to U+009F, or an invisible character
      AppendHexEscape(out, point > 0xFFFF ? "\\U" : "\\u", point, point > 0xFFFF ? 8 : 4);
    } else {  // a C0 control, DEL, or a byte that starts no valid sequence
      AppendHexEscape(out, "\\x", c, 2);
    }
    i += length > 1 ? length : 1;
    plain = i;
  }
  out.append(text.data() + plain, n - plain);
}

// The same as AppendShown(out, CString(text).ToUtf8()), in one walk of the
// units, made straight into out: a lone surrogate is U+FFFD, as ToUtf8
// makes it.
void AppendShown(std::string& out, std::u16string_view text) {
  const size_t n = text.size();
  const size_t start = out.size();
  // A unit takes at most six bytes, as an escape "\u00AD" or "\U000E0041"
  // of a pair.
  out.resize(start + 6 * n);
  char* const first = out.data() + start;
  char* p = first;
  for (size_t i = 0; i < n;) {
    const uint32_t c = utf16::NextCodePoint(text, &i);
    if (c >= 0x20 && c < 0x7F) {
      *p++ = static_cast<char>(c);
    } else if (c < 0x80) {  // a C0 control or DEL
      p = PutHexEscape(p, "\\x", c, 2);
    } else if (c < 0xA0 || IsInvisible(c)) {
      p = c > 0xFFFF ? PutHexEscape(p, "\\U", c, 8) : PutHexEscape(p, "\\u", c, 4);
    } else {
      p = utf16::PutUtf8(p, c);
    }
  }
  out.resize(start + static_cast<size_t>(p - first));
}

void AppendNumber(std::string& out, size_t value) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error code
  // need not be looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

CString FileOutcome::Shortfall() const {
  // Running out of memory takes precedence: when faults were left unlisted as well, their number
  // is not mentioned.
  if (cutShort) return CString(kMsgReportCutShort.text);
  if (faultsNotListed > 0) return CString::Formatted(kMsgFaultsNotListed.text, static_cast<long long>(faultsNotListed));
  return CString();
}

std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendShown(out, text);
  return out;
}

std::string Shown(std::u16string_view text) {
  std::string out;
  AppendShown(out, text);
  return out;
}

std::string ShownName(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  AppendShown(out, path, true);
  return out;
}

namespace {

// The reason of the first write that failed, on whichever thread it failed.
std::atomic<int> g_writeError{0};

void Write(FILE* stream, std::string_view text) {
  if (WriteText(stream, text)) return;
  int expected = 0;
  // The exchange succeeds only while the value is still 0, so later failures, often mere
  // consequences of the first, do not overwrite it.
  g_writeError.compare_exchange_strong(expected, errno);
}

// Buffered text may fail only when it is flushed, so a flush records its failure in the same place
// as a write.
void Flush(FILE* stream) {
  if (FlushText(stream)) return;
  int expected = 0;
  g_writeError.compare_exchange_strong(expected, errno);
}

std::string Number(size_t value) { return std::to_string(value); }

// A count in words: one for 1, many for any other number.
CString Counted(long long count, const ProgramMessage& one, const ProgramMessage& many) {
  return CString::Formatted(count == 1 ? one.text : many.text, count);
}

// The rules with diagnostics, most frequent first (equal counts in table
// order), with their counts.
std::vector<std::pair<size_t, long long>> RuleCounts(const RunSummary& summary) {
  std::vector<std::pair<size_t, long long>> counts;
  for (size_t i = 1; i < kRuleCount; ++i) {
    if (summary.rules[i] > 0) counts.emplace_back(i, summary.rules[i]);
  }
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return counts;
}

// "kqscheck: N errors in M of K files; W warnings in V files; ...", the
// summary on standard error.
std::string SummaryLine(const RunSummary& summary) {
  std::string text =
      Utf8(CString::Formatted(kMsgSummary.text, Counted(summary.errors, kMsgErrorCount1, kMsgErrorCount),
                              summary.filesWithErrors, Counted(summary.files, kMsgFileCount1, kMsgFileCount)));
  if (summary.warnings > 0) {
    text += "; " + Utf8(CString::Formatted(kMsgSummaryWarnings.text,
                                           Counted(summary.warnings, kMsgWarningCount1, kMsgWarningCount),
                                           Counted(summary.filesWithWarnings, kMsgFileCount1, kMsgFileCount)));
  }
  if (summary.inputErrors > 0)
    text += "; " + Utf8(Counted(summary.inputErrors, kMsgSummaryInputErrors1, kMsgSummaryInputErrors));
  if (summary.notChecked > 0)
    text += "; " + Utf8(Counted(summary.notChecked, kMsgSummaryNotChecked1, kMsgSummaryNotChecked));
  if (summary.baselined > 0) text += "; " + Utf8(CString::Formatted(kMsgSummaryBaselined.text, summary.baselined));
  return "kqscheck: " + text + "\n";
}

class CTextReport : public IReportWriter {
 public:
  CTextReport(const ReportStyle& style, FILE* out, FILE* err) : m_style(style), m_out(out), m_err(err) {}

  void Begin(const std::vector<RunProblem>& problems) override {
    std::string text;
    for (const RunProblem& p : problems) {
      AppendLine(text, m_style.colourErr, p.path.empty() ? std::string("kqscheck") : ShownName(p.path),
                 static_cast<uint32_t>(p.line), 0, Utf8(p.message));
    }
    Write(m_err, text);
    fflush(m_err);
  }

  std::string FilePart(const std::string& path) const override { return ShownName(path); }

  void FormatDiagnostic(std::string& out, const std::string& filePart, const Diagnostic& d) const override {
    AppendLine(out, m_style.colourOut, filePart, d.line, d.column, d.message.View(), d.rule);
    // Its notes after it, in the compilers' form.
    for (const CString& note : d.notes) {
      if (m_style.colourOut) out += "\033[1m";
      out += filePart;
      out += ':';
      AppendNumber(out, d.line);
      out += ':';
      AppendNumber(out, d.column);
      out += m_style.colourOut ? ":\033[0m \033[1;36mnote:\033[0m " : ": note: ";
      AppendShown(out, note.View());
      out += '\n';
    }
  }

  // Files that are not checked are told on standard error, each with why.
  void FileBegin(const FileOutcome& file) override {
    if (file.status == FileOutcome::kChecked) return;
    const CString message = file.status == FileOutcome::kUnreadable
                                ? file.error.message
                                : CString::Formatted(kMsgNotChecked.text, file.error.message);
    std::string text;
    AppendLine(text, m_style.colourErr, ShownName(file.path), file.error.line, file.error.column, Utf8(message));
    Flush(m_out);
    Write(m_err, text);
    fflush(m_err);
  }

  void Diagnostics(std::string_view formatted) override { Write(m_out, formatted); }

  void FileEnd(const FileOutcome& file) override {
    if (file.status != FileOutcome::kChecked) return;
    const CString shortfall = file.Shortfall();
    if (!shortfall.IsEmpty()) {
      std::string text;
      AppendLine(text, m_style.colourErr, ShownName(file.path), 0, 0, Utf8(shortfall));
      Flush(m_out);
      Write(m_err, text);
      fflush(m_err);
      return;
    }
    // A file that had something to report ends with its line; a clean one
    // is named only with --verbose.
    if (!m_style.quiet && (file.diagnostics > 0 || m_style.verbose))
      Write(m_out, ShownName(file.path) + ": " + Utf8(CString(kMsgFileDone.text)) + "\n");
    Flush(m_out);
  }

  void End(const RunSummary& summary) override {
    if (!m_style.quiet) Write(m_err, SummaryLine(summary));
  }

 private:
  // "WHERE[:LINE[:COLUMN]]: error: MESSAGE [RULE]", as compilers and
  // clang-tidy write it; where is shown already, the message is made safe
  // here. A line or column of 0 is left out, and so is the rule of a
  // message that has none.
  template <class Message>  // UTF-8 or UTF-16
  static void AppendLine(std::string& text, bool colour, std::string_view where, uint32_t line, uint32_t column,
                         const Message& message, const char* rule = "") {
    if (colour) text += "\033[1m";
    text += where;
    if (line > 0) {
      text += ':';
      AppendNumber(text, line);
      if (column > 0) text += ':', AppendNumber(text, column);
    }
    const size_t index = *rule ? RuleIndex(rule) : 0;
    const bool warning = index != 0 && kAllRules[index].severity == Severity::kWarning;
    if (colour) {
      text += warning ? ":\033[0m \033[1;35mwarning:\033[0m " : ":\033[0m \033[1;31merror:\033[0m ";
    } else {
      text += warning ? ": warning: " : ": error: ";
    }
    AppendShown(text, message);
    if (*rule) {
      text += " [";
      text += rule;
      text += ']';
    }
    text += '\n';
  }

  ReportStyle m_style;
  FILE* m_out;
  FILE* m_err;
};

// These names are the values of "status" in the JSON output, so changing one changes what its
// readers must match.
const char* StatusName(FileOutcome::Status status) {
  switch (status) {
    case FileOutcome::kChecked:
      return "checked";
    case FileOutcome::kUnreadable:
      return "unreadable";
    case FileOutcome::kNotChecked:
      return "not-checked";
  }
  return "checked";
}

void AppendInputError(std::string& out, const InputError& error) {
  out += "{\"message\":";
  AppendJsonString(out, Utf8(error.message));
  if (error.line > 0) out += ",\"line\":" + Number(error.line) + ",\"column\":" + Number(error.column);
  // A flag decides here, not the value, so an offset of 0 can be reported too.
  if (error.hasByteOffset) out += ",\"byteOffset\":" + Number(error.byteOffset);
  out += "}";
}

// {"version": ..., "problems": [...], "files": [...], "summary": {...}}
class CJsonReport : public IReportWriter {
 public:
  CJsonReport(const ReportStyle& style, FILE* out)
      : m_unit(style.columnUnit), m_statistics(style.statistics), m_out(out) {}

  void Begin(const std::vector<RunProblem>& problems) override {
    std::string text = "{\"tool\":\"kqscheck\",\"version\":\"";
    text += kVersion;
    text += "\",\"columnUnit\":\"";
    text += ColumnUnitName(m_unit);
    text += "\",\"problems\":[";
    for (size_t i = 0; i < problems.size(); ++i) {
      if (i) text += ",";
      text += "{\"table\":";
      // The key is written even without a table file, as null, so each problem has it.
      if (problems[i].path.empty())
        text += "null";
      else
        AppendJsonString(text, problems[i].path);
      if (problems[i].line > 0) text += ",\"line\":" + std::to_string(problems[i].line);
      text += ",\"message\":";
      AppendJsonString(text, Utf8(problems[i].message));
      text += "}";
    }
    // The "files" array stays open until End closes it.
    text += "],\"files\":[";
    Write(m_out, text);
  }

  // The path stands once in the file's own object, so the diagnostics do not carry it.
  std::string FilePart(const std::string&) const override { return std::string(); }

  void FormatDiagnostic(std::string& out, const std::string&, const Diagnostic& d) const override {
    out += ',';
    AppendDiagnosticJson(out, d);
  }

  // Made whole before anything is written or changed: memory that runs out
  // on the way leaves the report as it was.
  void FileBegin(const FileOutcome& file) override {
    std::string text = m_firstFile ? "\n" : ",\n";
    text += "{\"path\":";
    AppendJsonString(text, file.path);
    text += ",\"status\":\"";
    text += StatusName(file.status);
    text += "\"";
    if (file.status == FileOutcome::kChecked) {
      text += ",\"encoding\":\"";
      text += EncodingName(file.encoding);
      text += "\",\"diagnostics\":[";
    }
    m_firstFile = false;
    m_firstDiagnostic = true;
    Write(m_out, text);
  }

  // The first of a file's diagnostics loses its separator.
  void Diagnostics(std::string_view formatted) override {
    // The prefix is the single comma of FormatDiagnostic. An empty piece must leave the flag set:
    // the pieces "", ",{A},{B}" and ",{C}" come out as "{A},{B},{C}".
    if (m_firstDiagnostic && !formatted.empty()) formatted.remove_prefix(1), m_firstDiagnostic = false;
    Write(m_out, formatted);
  }

  void FileEnd(const FileOutcome& file) override {
    std::string text;
    const CString shortfall = file.Shortfall();
    if (file.status == FileOutcome::kChecked && !shortfall.IsEmpty()) {
      // A shortfall is given the form of an input error, so readers find both under "error"; a
      // whole report has "result" instead.
      InputError error;
      error.message = shortfall;
      text += "],\"error\":";
      AppendInputError(text, error);
    } else if (file.status == FileOutcome::kChecked) {
      text += "],\"result\":";
      AppendJsonString(text, Utf8(CString(kMsgFileDone.text)));
    } else {
      text += ",\"error\":";
      AppendInputError(text, file.error);
    }
    text += "}";
    Write(m_out, text);
  }

  void End(const RunSummary& summary) override {
    std::string text = "\n],\"summary\":{\"files\":" + std::to_string(summary.files) +
                       ",\"filesWithErrors\":" + std::to_string(summary.filesWithErrors) +
                       ",\"errors\":" + std::to_string(summary.errors) +
                       ",\"filesWithWarnings\":" + std::to_string(summary.filesWithWarnings) +
                       ",\"warnings\":" + std::to_string(summary.warnings) +
                       ",\"inputErrors\":" + std::to_string(summary.inputErrors) +
                       ",\"notChecked\":" + std::to_string(summary.notChecked) +
                       ",\"baselined\":" + std::to_string(summary.baselined);
    if (m_statistics) {
      text += ",\"statistics\":[";
      for (const auto& [rule, count] : RuleCounts(summary)) {
        if (text.back() != '[') text += ",";
        text += "{\"rule\":\"" + std::string(kAllRules[rule].id) + "\",\"count\":" + std::to_string(count) + "}";
      }
      text += "]";
    }
    text += "}}\n";
    Write(m_out, text);
    Flush(m_out);
  }

 private:
  ColumnUnit m_unit;
  bool m_statistics;
  FILE* m_out;
  bool m_firstFile = true;
  // Set again by FileBegin, since each file has its own array.
  bool m_firstDiagnostic = true;
};

// Summaries and explanations are words alone: no rule's text is a format.
constexpr bool RulesInWords() {
  for (const Rule& r : kAllRules) {
    for (const char* text : {r.summary, r.explanation}) {
      for (const char* c = text; *c; ++c) {
        if (*c == '%') return false;
      }
    }
  }
  return true;
}
static_assert(RulesInWords(), "a rule of Rules.def holds a % in its summary or explanation");

// A URI reference for a path: its bytes percent-encoded, whatever their
// encoding, "/" as separator.
std::string PercentEncode(const std::string& path) {
  std::string out;
  for (char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out.push_back(ch);
    } else {
      // A space becomes %20, and the UTF-8 bytes C3 A9 become %C3%A9. A colon is encoded as well,
      // which is why UriPath keeps a drive's colon away from this function.
      AppendHexEscape(out, "%", c, 2);
    }
  }
  return out;
}

// A path as the path of a URI, with "/" between its parts. On Windows
// backslashes are separators too, and an absolute path starts with its
// drive ("C:/..."), whose colon stays: file:///C:/... .
bool IsAbsoluteUriPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
#ifdef _WIN32
  // The bit 0x20 turns an upper-case letter into its lower-case form, so one range covers both.
  // The size is tested before path[1] and path[2] are read; "C:a", with no separator, is relative
  // to the drive's current directory and does not count as absolute.
  const unsigned char drive = static_cast<unsigned char>(path.empty() ? 0 : path[0] | 0x20);
  return path.size() >= 3 && drive >= 'a' && drive <= 'z' && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
#else
  return false;
#endif
}

std::string UriPath(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '\\', '/');
  if (IsAbsoluteUriPath(path) && path[0] != '/') return "/" + path.substr(0, 2) + PercentEncode(path.substr(2));
#endif
  return PercentEncode(path);
}

// One run: the tool with its rules, the results of every file as they come,
// and an invocation that carries the per-file notes and the input errors.
class CSarifReport : public IReportWriter {
 public:
  // SARIF counts columns in code points or in UTF-16 units; a run in bytes
  // is given code points.
  CSarifReport(const ReportStyle& style, FILE* out) : m_utf16(style.columnUnit == ColumnUnit::kUtf16), m_out(out) {}

  void Begin(const std::vector<RunProblem>& problems) override {
    std::string text =
        "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{"
        "\"tool\":{\"driver\":{\"name\":\"kqscheck\",\"version\":\"";
    text += kVersion;
    text += "\",\"rules\":[";
    // Every rule, in table order: a result's ruleIndex is its rule's place.
    for (size_t i = 1; i < kRuleCount; ++i) {
      const Rule& rule = kAllRules[i];
      if (i > 1) text += ",";
      text += "{\"id\":\"";
      text += rule.id;
      text += "\",\"shortDescription\":{\"text\":";
      AppendJsonString(text, rule.summary);
      text += "}";
      if (*rule.explanation) {
        text += ",\"fullDescription\":{\"text\":";
        AppendJsonString(text, rule.explanation);
        text += "}";
      }
      text += ",\"defaultConfiguration\":{\"level\":\"";
      text += SeverityName(rule.severity);
      text += "\"}}";
    }
    text += "]}},";
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).generic_u8string();
    if (!ec) {
      if (cwd.empty() || cwd.back() != '/') cwd += "/";
      text += "\"originalUriBaseIds\":{\"SRCROOT\":{\"uri\":";
      AppendJsonString(text, "file://" + UriPath(cwd));
      text += "}},";
    }
    text += m_utf16 ? "\"columnKind\":\"utf16CodeUnits\"" : "\"columnKind\":\"unicodeCodePoints\"";
    text += ",\"results\":[";
    Write(m_out, text);
    for (const RunProblem& p : problems) {
      std::string note = "{\"level\":\"error\",\"message\":{\"text\":";
      AppendJsonString(note, Utf8(p.message));
      note += "}";
      if (!p.path.empty()) {
        note += ",\"locations\":[" + Location(ArtifactPart(p.path), p.line, 0) + "]";
      }
      note += "}";
      m_notes.push_back(note);
      m_failed = true;
    }
  }

  std::string FilePart(const std::string& path) const override { return ArtifactPart(path); }

  void FormatDiagnostic(std::string& out, const std::string& filePart, const Diagnostic& d) const override {
    const int index = RuleIndex(d.rule);
    const Severity severity = index >= 0 ? kAllRules[index + 1].severity : Severity::kError;
    out += ",\n{\"ruleId\":\"";
    out += d.rule;
    out += "\",\"ruleIndex\":";
    out += std::to_string(index);
    out += ",\"level\":\"";
    out += SeverityName(severity);
    out += "\",\"message\":{\"text\":";
    AppendJsonString(out, d.message.View());
    out += "},\"locations\":[" + Location(filePart, d.line, d.column) + "]";
    // Its notes, as related locations at its own place.
    if (!d.notes.empty()) {
      out += ",\"relatedLocations\":[";
      for (size_t i = 0; i < d.notes.size(); ++i) {
        const std::string location = Location(filePart, d.line, d.column);
        out += (i ? ",{\"id\":" : "{\"id\":") + Number(i) + ",\"message\":{\"text\":";
        AppendJsonString(out, d.notes[i].View());
        out += "}," + location.substr(1);  // the location's members after the note's
      }
      out += "]";
    }
    out += "}";
  }

  void FileBegin(const FileOutcome& file) override {
    // A file with status kNotChecked adds no note of its own; it only marks the run as failed
    // below.
    if (file.status == FileOutcome::kUnreadable) {
      std::string note = "{\"level\":\"error\",\"message\":{\"text\":";
      AppendJsonString(note, Utf8(file.error.message));
      note += "},\"locations\":[" + Location(ArtifactPart(file.path), file.error.line, file.error.column) + "]}";
      m_notes.push_back(note);
    }
    if (file.status != FileOutcome::kChecked) m_failed = true;
  }

  // The first result of the run loses its separator.
  void Diagnostics(std::string_view formatted) override {
    // This flag is never set again, unlike its JSON counterpart: the results of all files share
    // one array.
    if (m_firstResult && !formatted.empty()) formatted.remove_prefix(1), m_firstResult = false;
    Write(m_out, formatted);
  }

  void FileEnd(const FileOutcome& file) override {
    if (file.status != FileOutcome::kChecked) return;
    const CString shortfall = file.Shortfall();
    if (!shortfall.IsEmpty()) m_failed = true;
    // Each checked file leaves one note, at level "error" if its report is incomplete. The notes
    // stay in memory until End, so they grow with the number of files, not of diagnostics.
    std::string note = shortfall.IsEmpty() ? "{\"level\":\"note\",\"message\":{\"text\":"
                                           : "{\"level\":\"error\",\"message\":{\"text\":";
    AppendJsonString(note, Utf8(shortfall.IsEmpty() ? CString(kMsgFileDone.text) : shortfall));
    note += "},\"locations\":[" + Location(ArtifactPart(file.path), 0, 0) + "]}";
    m_notes.push_back(note);
  }

  void End(const RunSummary&) override {
    std::string text = "\n],\"invocations\":[{\"executionSuccessful\":";
    // Problems, files that were not checked and incomplete reports make the run unsuccessful;
    // diagnostics found in the scripts do not.
    text += m_failed ? "false" : "true";
    text += ",\"toolExecutionNotifications\":[";
    for (size_t i = 0; i < m_notes.size(); ++i) {
      if (i) text += ",";
      text += m_notes[i];
    }
    // Closes, in turn, the notifications, the invocation, the invocations, the run, the runs and
    // the document.
    text += "]}]}]}\n";
    Write(m_out, text);
    Flush(m_out);
  }

 private:
  // The place of the rule with that id in the run's rule list.
  static int RuleIndex(const char* id) {
    for (size_t i = 1; i < kRuleCount; ++i) {
      if (std::string_view(kAllRules[i].id) == id) return static_cast<int>(i - 1);
    }
    return -1;
  }

  // {"uri":...} and, for a relative path, its base.
  static std::string ArtifactPart(const std::string& path) {
    std::string out = "{\"uri\":";
    if (path == kStdinName) {
      AppendJsonString(out, "stdin");
    } else if (IsAbsoluteUriPath(path)) {
      AppendJsonString(out, "file://" + UriPath(path));
    } else {
      AppendJsonString(out, UriPath(path));
      out += ",\"uriBaseId\":\"SRCROOT\"";
    }
    out += "}";
    return out;
  }

  static std::string Location(const std::string& artifact, uint32_t line, uint32_t column) {
    std::string out = "{\"physicalLocation\":{\"artifactLocation\":" + artifact;
    // Without a line the location means the whole file, and a column alone is not written.
    if (line > 0) {
      out += ",\"region\":{\"startLine\":" + std::to_string(line);
      if (column > 0) out += ",\"startColumn\":" + std::to_string(column);
      out += "}";
    }
    out += "}}";
    return out;
  }

  bool m_utf16;
  FILE* m_out;
  // Finished JSON objects in the order they arose, joined with commas by End.
  std::vector<std::string> m_notes;
  bool m_firstResult = true;
  bool m_failed = false;
};

}  // namespace

std::string StatisticsText(const RunSummary& summary) {
  size_t width = 0;
  for (const auto& [rule, count] : RuleCounts(summary)) width = std::max(width, std::strlen(kAllRules[rule].id));
  std::string text;
  for (const auto& [rule, count] : RuleCounts(summary)) {
    std::string number = std::to_string(count);
    text += std::string(number.size() < 7 ? 7 - number.size() : 0, ' ') + number + "  " + kAllRules[rule].id +
            std::string(width + 2 - std::strlen(kAllRules[rule].id), ' ') + kAllRules[rule].summary + "\n";
  }
  return text;
}

// Ask after End: the JSON and SARIF writers flush only there, so an earlier answer of 0 may not be
// final.
int ReportWriteError() { return g_writeError.load(); }

// GitHub Actions workflow commands: "::error file=F,line=L,col=C,title=RULE::
// MESSAGE", one a line, which the runner turns into annotations. A property
// value escapes %, CR, LF, ':' and ','; the message %, CR and LF.
class CGithubReport : public IReportWriter {
 public:
  CGithubReport(const ReportStyle& style, FILE* out, FILE* err) : m_style(style), m_out(out), m_err(err) {}

  void Begin(const std::vector<RunProblem>& problems) override {
    std::string text;
    for (const RunProblem& p : problems) {
      text += "::error ";
      if (!p.path.empty()) text += "file=" + Escaped(p.path, true) + (p.line ? ",line=" + Number(p.line) : "");
      text += "::" + Escaped(Utf8(p.message), false) + "\n";
    }
    Write(m_out, text);
  }

  std::string FilePart(const std::string& path) const override { return Escaped(path, true); }

  void FormatDiagnostic(std::string& out, const std::string& filePart, const Diagnostic& d) const override {
    const Rule* rule = FindRule(d.rule);
    out += rule && rule->severity == Severity::kWarning ? "::warning file=" : "::error file=";
    out += filePart;
    out += ",line=" + Number(d.line) + ",col=" + Number(d.column);
    if (*d.rule) out += ",title=" + Escaped(d.rule, true);
    std::string message = Utf8(d.message);
    for (const CString& note : d.notes) message += "\nnote: " + Utf8(note);
    out += "::" + Escaped(message, false) + "\n";
  }

  void FileBegin(const FileOutcome& file) override {
    if (file.status == FileOutcome::kChecked) return;
    const CString message = file.status == FileOutcome::kUnreadable
                                ? file.error.message
                                : CString::Formatted(kMsgNotChecked.text, file.error.message);
    std::string text = "::error file=" + Escaped(file.path, true);
    if (file.error.line) text += ",line=" + Number(file.error.line);
    if (file.error.column) text += ",col=" + Number(file.error.column);
    Write(m_out, text + "::" + Escaped(Utf8(message), false) + "\n");
  }

  void Diagnostics(std::string_view formatted) override { Write(m_out, formatted); }

  void FileEnd(const FileOutcome& file) override {
    const CString shortfall = file.Shortfall();
    if (file.status == FileOutcome::kChecked && !shortfall.IsEmpty())
      Write(m_out, "::error file=" + Escaped(file.path, true) + "::" + Escaped(Utf8(shortfall), false) + "\n");
    Flush(m_out);
  }

  void End(const RunSummary& summary) override {
    if (!m_style.quiet) Write(m_err, SummaryLine(summary));
  }

 private:
  static std::string Escaped(std::string_view text, bool property) {
    std::string out;
    for (const char c : text) {
      if (c == '%')
        out += "%25";
      else if (c == '\r')
        out += "%0D";
      else if (c == '\n')
        out += "%0A";
      else if (property && c == ':')
        out += "%3A";
      else if (property && c == ',')
        out += "%2C";
      else
        out.push_back(c);
    }
    return out;
  }

  ReportStyle m_style;
  FILE* m_out;
  FILE* m_err;
};

// GitLab's code quality report: one JSON array of issues, each with a
// description, a check_name (the rule), a fingerprint that tells it from
// every other issue, a severity and a location (path and line). Files that
// could not be checked have no place in it: they are told on standard
// error, as the text report tells them.
class CGitlabReport : public IReportWriter {
 public:
  CGitlabReport(const ReportStyle& style, FILE* out, FILE* err) : m_style(style), m_out(out), m_err(err) {}

  void Begin(const std::vector<RunProblem>& problems) override {
    std::string text;
    for (const RunProblem& p : problems) {
      text += (p.path.empty() ? std::string("kqscheck") : Shown(p.path)) + ": error: " + Shown(Utf8(p.message)) + "\n";
    }
    Write(m_err, text);
    Write(m_out, "[");
  }

  std::string FilePart(const std::string& path) const override { return path; }

  void FormatDiagnostic(std::string& out, const std::string& filePart, const Diagnostic& d) const override {
    const std::string message = Utf8(d.message);
    const Rule* rule = FindRule(d.rule);
    out += ",\n{\"description\":";
    AppendJsonString(out, message);
    out += ",\"check_name\":";
    AppendJsonString(out, d.rule);
    out += ",\"fingerprint\":\"" + Fingerprint(filePart, d, message) + "\",\"severity\":\"";
    out += rule && rule->severity == Severity::kWarning ? "minor" : "major";
    out += "\",\"location\":{\"path\":";
    AppendJsonString(out, filePart);
    out += ",\"lines\":{\"begin\":" + Number(d.line) + "}}}";
  }

  void FileBegin(const FileOutcome& file) override {
    if (file.status == FileOutcome::kChecked) return;
    const CString message = file.status == FileOutcome::kUnreadable
                                ? file.error.message
                                : CString::Formatted(kMsgNotChecked.text, file.error.message);
    Write(m_err, Shown(file.path) + ": error: " + Shown(Utf8(message)) + "\n");
  }

  void Diagnostics(std::string_view formatted) override {
    if (m_first && !formatted.empty()) formatted.remove_prefix(1), m_first = false;
    Write(m_out, formatted);
  }

  void FileEnd(const FileOutcome& file) override {
    const CString shortfall = file.Shortfall();
    if (file.status == FileOutcome::kChecked && !shortfall.IsEmpty())
      Write(m_err, Shown(file.path) + ": error: " + Shown(Utf8(shortfall)) + "\n");
  }

  void End(const RunSummary& summary) override {
    Write(m_out, "\n]\n");
    Flush(m_out);
    if (!m_style.quiet) Write(m_err, SummaryLine(summary));
  }

 private:
  // 64-bit FNV-1a of the path, rule, message and place, in hex: the
  // same issue keeps it from run to run, two issues differ in one of them.
  static std::string Fingerprint(const std::string& path, const Diagnostic& d, const std::string& message) {
    uint64_t hash = 14695981039346656037ull;
    auto add = [&](std::string_view text) {
      for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      hash = (hash ^ 0xFF) * 1099511628211ull;  // no byte of UTF-8: ends each part
    };
    add(path);
    add(d.rule);
    add(message);
    add(Number(d.line) + ":" + Number(d.column));
    char digits[17];
    for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = "0123456789abcdef"[hash & 15];
    return std::string(digits, 16);
  }

  ReportStyle m_style;
  FILE* m_out;
  FILE* m_err;
  bool m_first = true;
};

std::unique_ptr<IReportWriter> MakeReportWriter(ReportFormat format, const ReportStyle& style, FILE* out, FILE* err) {
  switch (format) {
    case ReportFormat::kJson:
      return std::make_unique<CJsonReport>(style, out);
    case ReportFormat::kSarif:
      return std::make_unique<CSarifReport>(style, out);
    case ReportFormat::kGithub:
      return std::make_unique<CGithubReport>(style, out, err);
    case ReportFormat::kGitlab:
      return std::make_unique<CGitlabReport>(style, out, err);
    case ReportFormat::kText:
      break;
  }
  return std::make_unique<CTextReport>(style, out, err);
}

}  // namespace kqscli
