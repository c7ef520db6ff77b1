/*
 * Reads the arguments in one pass into a format, an --all flag and a rule id, then either lists
 * the table kAllRules or explains the one rule FindRule gives. Both paths build their whole output
 * in a string and write it to standard output just before returning 0. Usage errors and unknown
 * ids go to standard error instead and return 2.
 */
#include "cli/RuleCommand.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Messages.h"
#include "cli/Report.h"
#include "script/JsonText.h"
#include "script/Rules.h"
#include "workspace/Config.h"
#include "workspace/FileSystem.h"

namespace kqscli {

namespace {

// Each line of text after an indent of four blanks, made safe for a
// terminal (an example may hold a NUL).
std::string Indented(std::string_view text) {
  // The text is cut at '\n' before Shown sees it, since Shown would escape the line ends as
  // control characters. A last line without '\n' still gets one, and a final '\n' adds no empty
  // line: "a\nb" and "a\nb\n" give the same two lines.
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out += "    ";
    out += Shown(text.substr(start, end - start));
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string Utf8(const ProgramMessage& message) { return CString(message.text).ToUtf8(); }

std::string RuleText(const Rule& rule) {
  std::string out = std::string(rule.id) + " (" + SeverityName(rule.severity) + ")\n" + rule.summary + "\n";
  // explanation is a C string that may be empty but not null; an empty one leaves out its blank
  // line as well.
  if (*rule.explanation) out += std::string("\n") + rule.explanation + "\n";
  if (!rule.wrong.empty()) out += "\n" + Utf8(kMsgRuleWrong) + "\n" + Indented(rule.wrong);
  if (!rule.right.empty()) out += "\n" + Utf8(kMsgRuleRight) + "\n" + Indented(rule.right);
  return out;
}

void AppendRuleJson(std::string& out, const Rule& rule, bool whole) {
  out += "{\"id\":";
  AppendJsonString(out, rule.id);
  out += ",\"severity\":";
  AppendJsonString(out, SeverityName(rule.severity));
  out += ",\"summary\":";
  AppendJsonString(out, rule.summary);
  // With whole, the three further keys are written even when their texts are empty, so a reader
  // can count on them.
  if (whole) {
    out += ",\"explanation\":";
    AppendJsonString(out, rule.explanation);
    out += ",\"wrong\":";
    AppendJsonString(out, rule.wrong);
    out += ",\"right\":";
    AppendJsonString(out, rule.right);
  }
  out += "}";
}

// An empty error prints the usage text alone. The result is the exit status, so callers can return
// it directly.
int Usage(const CString& error) {
  if (!error.IsEmpty()) WriteText(stderr, "kqscheck: error: " + error.ToUtf8() + "\n");
  WriteText(stderr, Utf8(kMsgRuleUsage));
  return 2;
}

}  // namespace

int RunRuleCommand(int argc, const char* const* argv) {
  bool all = false;
  ReportFormat format = ReportFormat::kText;
  std::string_view id;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view value;
    if (arg == "--all") {
      all = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      WriteText(stdout, Utf8(kMsgRuleUsage));
      return 0;
    }
    if (arg == "-f" || arg == "--format") {
      if (i + 1 == argc) return Usage(CString::Formatted(kMsgOptionNeedsValue.text, CString::FromUtf8(arg)));
      // The next argument is taken as the value whatever it looks like, even one that starts with
      // "-".
      value = argv[++i];
    } else if (arg.substr(0, 9) == "--format=") {
      value = arg.substr(9);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(CString::Formatted(kMsgUnknownOption.text, CString::FromUtf8(arg)));
    } else if (id.empty()) {
      id = arg;
      continue;
    } else {
      return Usage(CString());
    }
    // Only the two spellings of the format option get here, as the other branches continue or
    // return. A later format replaces an earlier one.
    if (!ParseFormat(value, &format) || format == ReportFormat::kSarif)
      return Usage(CString::Formatted(kMsgBadRuleFormat.text, CString::FromUtf8(value)));
  }
  // Equal sides mean that --all and an id were both given, or neither was.
  if (all == !id.empty()) return Usage(CString());
  const bool json = format == ReportFormat::kJson;
  std::string out;
  if (all) {
    size_t width = 0;
    // Place 0 of kAllRules is not listed, so both loops start at 1, and the JSON comma below is
    // due from 2 on.
    for (size_t i = 1; i < kRuleCount; ++i) width = std::max(width, std::strlen(kAllRules[i].id));
    if (json) out = "{\"rules\":[";
    for (size_t i = 1; i < kRuleCount; ++i) {
      const Rule& rule = kAllRules[i];
      if (json) {
        if (i > 1) out += ",";
        AppendRuleJson(out, rule, false);
      } else {
        // Pads to the longest id plus two blanks: with a width of 12, an id of 9 characters is
        // followed by 5.
        out += rule.id + std::string(width + 2 - std::strlen(rule.id), ' ') + rule.summary + "\n";
      }
    }
    if (json) out += "]}\n";
    WriteText(stdout, out);
    return 0;
  }
  const Rule* rule = FindRule(id);
  if (!rule) {
    const CString shown = CString::FromUtf8(id);
    const char* nearest = NearestRule(id);
    const CString error = nearest ? CString::Formatted(kMsgUnknownRuleNear.text, shown, CString::FromUtf8(nearest))
                                  : CString::Formatted(kMsgUnknownRule.text, shown);
    WriteText(stderr, "kqscheck: error: " + error.ToUtf8() + "\n");
    return 2;
  }
  if (json) {
    AppendRuleJson(out, *rule, true);
    out += "\n";
  } else {
    out = RuleText(*rule);
  }
  WriteText(stdout, out);
  return 0;
}

}  // namespace kqscli
