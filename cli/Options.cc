#include "cli/Options.h"

#include <cstring>

#include "cli/Messages.h"

namespace kqscli {

namespace {

struct OptionSpec {
  const char* shortName;  // "-j", or nullptr
  const char* longName;   // "--jobs"
  bool takesValue;
};

const OptionSpec kOptions[] = {
    {"-t", "--table", true},    {"-e", "--encoding", true},       {"-f", "--format", true},
    {"-j", "--jobs", true},     {"-q", "--quiet", false},         {nullptr, "--no-fast-path", false},
    {nullptr, "--color", true}, {nullptr, "--colour", true},      {"-h", "--help", false},
    {"-V", "--version", false}, {nullptr, "--column-unit", true},
};

bool Apply(const OptionSpec& spec, const std::string& value, Options* options, CString* error) {
  const std::string name = spec.longName;
  const CString shown = CString::FromUtf8(value);
  if (name == "--table") {
    options->table = value;
  } else if (name == "--encoding") {
    if (!ParseEncoding(value, &options->encoding)) return error->Format(kMsgBadEncoding.text, shown), false;
  } else if (name == "--format") {
    if (value == "text")
      options->format = ReportFormat::kText;
    else if (value == "json")
      options->format = ReportFormat::kJson;
    else if (value == "sarif")
      options->format = ReportFormat::kSarif;
    else
      return error->Format(kMsgBadFormat.text, shown), false;
  } else if (name == "--jobs") {
    int jobs = 0;
    bool ok = !value.empty() && value.size() <= 4;
    for (char c : value) ok = ok && c >= '0' && c <= '9';
    if (ok) jobs = std::stoi(value);
    if (!ok || jobs < 1 || jobs > 1024) return error->Format(kMsgBadJobs.text, shown), false;
    options->jobs = jobs;
  } else if (name == "--quiet") {
    options->quiet = true;
  } else if (name == "--no-fast-path") {
    options->fastPath = false;
  } else if (name == "--color" || name == "--colour") {
    if (value == "auto")
      options->colour = ColourMode::kAuto;
    else if (value == "always")
      options->colour = ColourMode::kAlways;
    else if (value == "never")
      options->colour = ColourMode::kNever;
    else
      return error->Format(kMsgBadColor.text, shown), false;
  } else if (name == "--column-unit") {
    if (!ParseColumnUnit(value, &options->columnUnit)) return error->Format(kMsgBadColumnUnit.text, shown), false;
  } else if (name == "--help") {
    options->help = true;
  } else if (name == "--version") {
    options->version = true;
  }
  return true;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options* options, CString* error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      options->paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::string value;
    bool hasValue = false;
    for (const OptionSpec& s : kOptions) {
      const size_t longLength = strlen(s.longName);
      if (arg == s.longName) {
        spec = &s;
      } else if (s.takesValue && arg.compare(0, longLength, s.longName) == 0 && arg.size() > longLength &&
                 arg[longLength] == '=') {
        spec = &s, value = arg.substr(longLength + 1), hasValue = true;
      } else if (s.shortName && arg == s.shortName) {
        spec = &s;
      } else if (s.shortName && s.takesValue && arg.size() > 2 && arg.compare(0, 2, s.shortName) == 0) {
        spec = &s, value = arg.substr(2), hasValue = true;
      }
      if (spec) break;
    }
    if (!spec) {
      error->Format(kMsgUnknownOption.text, CString::FromUtf8(arg));
      return false;
    }
    if (spec->takesValue && !hasValue) {
      if (i + 1 >= argc) {
        error->Format(kMsgOptionNeedsValue.text, CString::FromUtf8(arg));
        return false;
      }
      value = argv[++i];
    }
    if (!Apply(*spec, value, options, error)) return false;
  }
  return true;
}

}  // namespace kqscli
