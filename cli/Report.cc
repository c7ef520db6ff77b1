#include "cli/Report.h"

#include <filesystem>

#include "cli/Messages.h"

namespace kqscli {

const char kVersion[] = "1.0.0";

namespace {

std::string Utf8(const CString& text) { return text.ToUtf8(); }

// File names from the system need not be UTF-8; the outputs must be.
std::string CleanPath(const std::string& path) { return CString::FromUtf8(path).ToUtf8(); }

// One line of text output: control characters would break the line form.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void Write(FILE* stream, const std::string& text) {
  if (!text.empty()) fwrite(text.data(), 1, text.size(), stream);
}

class CTextReport : public IReportWriter {
 public:
  CTextReport(const ReportStyle& style, FILE* out, FILE* err) : m_style(style), m_out(out), m_err(err) {}

  void Begin(const std::vector<RunProblem>& problems) override {
    std::string text;
    for (const RunProblem& p : problems) {
      std::string where = p.path.empty() ? "kqscheck" : CleanPath(p.path);
      if (p.line > 0) where += ":" + std::to_string(p.line);
      AppendLine(text, m_style.colourErr, where, Utf8(p.message));
    }
    Write(m_err, text);
    fflush(m_err);
  }

  void File(const FileOutcome& file) override {
    const std::string path = CleanPath(file.path);
    if (file.status == FileOutcome::kUnreadable) {
      std::string where = path;
      if (file.error.line > 0) where += ":" + std::to_string(file.error.line) + ":" + std::to_string(file.error.column);
      std::string text;
      AppendLine(text, m_style.colourErr, where, Utf8(file.error.message));
      fflush(m_out);
      Write(m_err, text);
      fflush(m_err);
      return;
    }
    if (file.status == FileOutcome::kNotChecked) return;  // its reason was told once, up front
    std::string text;
    for (const Diagnostic& d : file.diagnostics) {
      AppendLine(text, m_style.colourOut, path + ":" + std::to_string(d.line) + ":" + std::to_string(d.column),
                 Utf8(d.message));
    }
    if (!m_style.quiet) text += path + ": " + Utf8(CString(kMsgFileDone.text)) + "\n";
    Write(m_out, text);
    fflush(m_out);
  }

  void End(const RunSummary& summary) override {
    if (m_style.quiet) return;
    std::string text =
        Utf8(CString::Formatted(kMsgSummary.text, summary.errors, summary.filesWithErrors, summary.files));
    if (summary.inputErrors > 0)
      text += "; " + Utf8(CString::Formatted(kMsgSummaryInputErrors.text, summary.inputErrors));
    Write(m_err, "kqscheck: " + text + "\n");
  }

 private:
  static void AppendLine(std::string& text, bool colour, const std::string& where, const std::string& message) {
    if (colour) {
      text += "\033[1m" + OneLine(where) + ":\033[0m \033[1;31merror:\033[0m " + OneLine(message) + "\n";
    } else {
      text += OneLine(where) + ": error: " + OneLine(message) + "\n";
    }
  }

  ReportStyle m_style;
  FILE* m_out;
  FILE* m_err;
};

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
  if (error.line > 0) out += ",\"line\":" + std::to_string(error.line) + ",\"column\":" + std::to_string(error.column);
  if (error.hasByteOffset) out += ",\"byteOffset\":" + std::to_string(error.byteOffset);
  out += "}";
}

// {"version": ..., "problems": [...], "files": [...], "summary": {...}}
class CJsonReport : public IReportWriter {
 public:
  explicit CJsonReport(FILE* out) : m_out(out) {}

  void Begin(const std::vector<RunProblem>& problems) override {
    std::string text = "{\"tool\":\"kqscheck\",\"version\":\"";
    text += kVersion;
    text += "\",\"problems\":[";
    for (size_t i = 0; i < problems.size(); ++i) {
      if (i) text += ",";
      text += "{\"table\":";
      if (problems[i].path.empty())
        text += "null";
      else
        AppendJsonString(text, CleanPath(problems[i].path));
      if (problems[i].line > 0) text += ",\"line\":" + std::to_string(problems[i].line);
      text += ",\"message\":";
      AppendJsonString(text, Utf8(problems[i].message));
      text += "}";
    }
    text += "],\"files\":[";
    Write(m_out, text);
  }

  void File(const FileOutcome& file) override {
    std::string text = m_first ? "\n" : ",\n";
    m_first = false;
    text += "{\"path\":";
    AppendJsonString(text, CleanPath(file.path));
    text += ",\"status\":\"";
    text += StatusName(file.status);
    text += "\"";
    if (file.status == FileOutcome::kChecked) {
      text += ",\"encoding\":\"";
      text += EncodingName(file.encoding);
      text += "\",\"diagnostics\":[";
      for (size_t i = 0; i < file.diagnostics.size(); ++i) {
        const Diagnostic& d = file.diagnostics[i];
        if (i) text += ",";
        text += "{\"line\":" + std::to_string(d.line) + ",\"column\":" + std::to_string(d.column) +
                ",\"severity\":\"error\",\"rule\":\"" + d.rule + "\",\"message\":";
        AppendJsonString(text, Utf8(d.message));
        text += "}";
      }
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
                       ",\"inputErrors\":" + std::to_string(summary.inputErrors) + "}}\n";
    Write(m_out, text);
    fflush(m_out);
  }

 private:
  FILE* m_out;
  bool m_first = true;
};

// A URI reference for a path: percent-encoded UTF-8, "/" as separator.
std::string PercentEncode(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// One run: the tool with its rules, the results of every file as they come,
// and an invocation that carries the per-file notes and the input errors.
class CSarifReport : public IReportWriter {
 public:
  explicit CSarifReport(FILE* out) : m_out(out) {}

  void Begin(const std::vector<RunProblem>& problems) override {
    std::string text =
        "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{"
        "\"tool\":{\"driver\":{\"name\":\"kqscheck\",\"version\":\"";
    text += kVersion;
    text += "\",\"rules\":[";
    bool first = true;
    for (const Message& m : kAllMessages) {
      std::string rule = m.rule;
      if (rule.empty() || RuleIndex(rule) >= 0) continue;
      m_rules.push_back(rule);
      if (!first) text += ",";
      first = false;
      text += "{\"id\":\"" + rule + "\",\"shortDescription\":{\"text\":";
      AppendJsonString(text, rule == kRuleStatement.rule ? std::string("statement refused by the syntax checker")
                                                         : Utf8(CString(m.text)));
      text += "}}";
    }
    text += "]}},";
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).generic_string();
    if (!ec) {
      if (cwd.empty() || cwd.back() != '/') cwd += "/";
      text += "\"originalUriBaseIds\":{\"SRCROOT\":{\"uri\":";
      AppendJsonString(text, "file://" + PercentEncode(CleanPath(cwd)));
      text += "}},";
    }
    text += "\"columnKind\":\"unicodeCodePoints\",\"results\":[";
    Write(m_out, text);
    for (const RunProblem& p : problems) {
      std::string note = "{\"level\":\"error\",\"message\":{\"text\":";
      AppendJsonString(note, Utf8(p.message));
      note += "}";
      if (!p.path.empty()) {
        note += ",\"locations\":[" + Location(p.path, p.line, 0) + "]";
      }
      note += "}";
      m_notes.push_back(note);
      m_failed = true;
    }
  }

  void File(const FileOutcome& file) override {
    if (file.status != FileOutcome::kChecked) {
      if (file.status == FileOutcome::kUnreadable) {
        std::string note = "{\"level\":\"error\",\"message\":{\"text\":";
        AppendJsonString(note, Utf8(file.error.message));
        note += "},\"locations\":[" + Location(file.path, file.error.line, file.error.column) + "]}";
        m_notes.push_back(note);
      }
      m_failed = true;
      return;
    }
    std::string text;
    for (const Diagnostic& d : file.diagnostics) {
      text += m_firstResult ? "\n" : ",\n";
      m_firstResult = false;
      text += "{\"ruleId\":\"" + std::string(d.rule) + "\",\"ruleIndex\":" + std::to_string(RuleIndex(d.rule)) +
              ",\"level\":\"error\",\"message\":{\"text\":";
      AppendJsonString(text, Utf8(d.message));
      text += "},\"locations\":[" + Location(file.path, d.line, d.column) + "]}";
    }
    Write(m_out, text);
    std::string note = "{\"level\":\"note\",\"message\":{\"text\":";
    AppendJsonString(note, Utf8(CString(kMsgFileDone.text)));
    note += "},\"locations\":[" + Location(file.path, 0, 0) + "]}";
    m_notes.push_back(note);
  }

  void End(const RunSummary&) override {
    std::string text = "\n],\"invocations\":[{\"executionSuccessful\":";
    text += m_failed ? "false" : "true";
    text += ",\"toolExecutionNotifications\":[";
    for (size_t i = 0; i < m_notes.size(); ++i) {
      if (i) text += ",";
      text += m_notes[i];
    }
    text += "]}]}]}\n";
    Write(m_out, text);
    fflush(m_out);
  }

 private:
  int RuleIndex(const std::string& rule) const {
    for (size_t i = 0; i < m_rules.size(); ++i) {
      if (m_rules[i] == rule) return static_cast<int>(i);
    }
    return -1;
  }

  static std::string Location(const std::string& path, uint32_t line, uint32_t column) {
    std::string out = "{\"physicalLocation\":{\"artifactLocation\":{\"uri\":";
    const std::string clean = CleanPath(path);
    if (clean == "<stdin>") {
      AppendJsonString(out, "stdin");
    } else if (!clean.empty() && clean[0] == '/') {
      AppendJsonString(out, "file://" + PercentEncode(clean));
    } else {
      AppendJsonString(out, PercentEncode(clean));
      out += ",\"uriBaseId\":\"SRCROOT\"";
    }
    out += "}";
    if (line > 0) {
      out += ",\"region\":{\"startLine\":" + std::to_string(line);
      if (column > 0) out += ",\"startColumn\":" + std::to_string(column);
      out += "}";
    }
    out += "}}";
    return out;
  }

  FILE* m_out;
  std::vector<std::string> m_rules;
  std::vector<std::string> m_notes;
  bool m_firstResult = true;
  bool m_failed = false;
};

}  // namespace

std::unique_ptr<IReportWriter> MakeReportWriter(ReportFormat format, const ReportStyle& style, FILE* out, FILE* err) {
  switch (format) {
    case ReportFormat::kJson:
      return std::make_unique<CJsonReport>(out);
    case ReportFormat::kSarif:
      return std::make_unique<CSarifReport>(out);
    case ReportFormat::kText:
      break;
  }
  return std::make_unique<CTextReport>(style, out, err);
}

}  // namespace kqscli
