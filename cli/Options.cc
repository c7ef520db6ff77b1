#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/Messages.h"
#include "workspace/Config.h"

namespace kqscli {

namespace {

// Values of the long options that have no short form.
enum : int {
  kOptNoFastPath = 256,
  kOptColour,
  kOptConfig,
  kOptNoConfig,
  kOptAllowEmpty,
  kOptNoIgnore,
  kOptColumnUnit,
  kOptNoInlineIgnore,
  kOptReportUnusedIgnores,
  kOptBaseline,
  kOptWriteBaseline,
  kOptExitZero,
  kOptSelect,
  kOptStatistics,
  kOptOutputFile,
  kOptStdinFilename,
  kOptIgnore,
  kOptPruneBaseline,
  kOptFix,
  kOptDiff,
};

// "-": paths come back in their place (code 1), whatever POSIXLY_CORRECT
// says; ":": a missing value is told from an unknown option.
const char kShortOptions[] = "-:t:e:f:j:qvhV";

const struct option kLongOptions[] = {
    {"table", required_argument, nullptr, 't'},
    {"encoding", required_argument, nullptr, 'e'},
    {"format", required_argument, nullptr, 'f'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"no-fast-path", no_argument, nullptr, kOptNoFastPath},
    {"color", required_argument, nullptr, kOptColour},
    {"colour", required_argument, nullptr, kOptColour},
    {"config", required_argument, nullptr, kOptConfig},
    {"no-config", no_argument, nullptr, kOptNoConfig},
    {"allow-empty", no_argument, nullptr, kOptAllowEmpty},
    {"no-ignore", no_argument, nullptr, kOptNoIgnore},
    {"column-unit", required_argument, nullptr, kOptColumnUnit},
    {"no-inline-ignore", no_argument, nullptr, kOptNoInlineIgnore},
    {"report-unused-ignores", no_argument, nullptr, kOptReportUnusedIgnores},
    {"baseline", required_argument, nullptr, kOptBaseline},
    {"write-baseline", required_argument, nullptr, kOptWriteBaseline},
    {"exit-zero", no_argument, nullptr, kOptExitZero},
    {"select", required_argument, nullptr, kOptSelect},
    {"statistics", no_argument, nullptr, kOptStatistics},
    {"output-file", required_argument, nullptr, kOptOutputFile},
    {"stdin-filename", required_argument, nullptr, kOptStdinFilename},
    {"ignore", required_argument, nullptr, kOptIgnore},
    {"prune-baseline", no_argument, nullptr, kOptPruneBaseline},
    {"fix", no_argument, nullptr, kOptFix},
    {"diff", no_argument, nullptr, kOptDiff},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// How an option is named in a message: "-j" for a short one met inside a
// group such as "-qj", else the argument as given without its value.
std::string OptionName(int code, const char* arg) {
  if (code > 0 && code < 256 && !(arg[0] == '-' && arg[1] == '-')) return std::string("-") + static_cast<char>(code);
  const char* equals = strchr(arg, '=');
  return equals ? std::string(arg, equals) : std::string(arg);
}

// The long options that name starts ("--co"), when they are more than one
// option ("--config, --column-unit, --color"); else "". Two names of one
// option ("--color", "--colour") count once.
std::string Candidates(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "--") != 0) return std::string();
  const std::string prefix = name.substr(2);
  std::string out;
  std::vector<int> codes;
  for (const option* o = kLongOptions; o->name; ++o) {
    if (std::string(o->name).compare(0, prefix.size(), prefix) != 0) continue;
    if (std::find(codes.begin(), codes.end(), o->val) != codes.end()) continue;
    codes.push_back(o->val);
    if (!out.empty()) out += ", ";
    out += std::string("--") + o->name;
  }
  return codes.size() > 1 ? out : std::string();
}

// The ids of a list "a,b, c": each without blanks, empty ones left out.
std::vector<std::string> RuleIds(const std::string& value) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    size_t a = start, b = end;
    while (a < b && (value[a] == ' ' || value[a] == '\t')) ++a;
    while (b > a && (value[b - 1] == ' ' || value[b - 1] == '\t')) --b;
    if (b > a) ids.push_back(value.substr(a, b - a));
    start = end + 1;
  }
  return ids;
}

bool ParseJobs(const std::string& value, int* jobs) {
  bool ok = !value.empty() && value.size() <= 4;
  for (char c : value) ok = ok && c >= '0' && c <= '9';
  if (ok) *jobs = std::stoi(value);
  return ok && *jobs >= 1 && *jobs <= 1024;
}

// Applies one recognised option and its value.
bool Apply(int code, const std::string& value, Options* options, CString* error) {
  const CString shown = CString::FromUtf8(value);
  switch (code) {
    case 't':
      options->table = value;
      break;
    case 'e':
      if (!ParseEncoding(value, &options->encoding)) return error->Format(kMsgBadEncoding.text, shown), false;
      options->encodingGiven = true;
      break;
    case 'f':
      if (!ParseFormat(value, &options->format)) return error->Format(kMsgBadFormat.text, shown), false;
      options->formatGiven = true;
      break;
    case 'j':
      if (!ParseJobs(value, &options->jobs)) return error->Format(kMsgBadJobs.text, shown), false;
      break;
    case 'q':
      options->quiet = true;
      break;
    case 'v':
      options->verbose = true;
      break;
    case kOptNoFastPath:
      options->fastPath = false;
      break;
    case kOptColour:
      // The names GNU tools take besides these three.
      if (value == "auto" || value == "tty" || value == "if-tty")
        options->colour = ColourMode::kAuto;
      else if (value == "always" || value == "yes" || value == "force")
        options->colour = ColourMode::kAlways;
      else if (value == "never" || value == "no" || value == "none")
        options->colour = ColourMode::kNever;
      else
        return error->Format(kMsgBadColor.text, shown), false;
      break;
    case kOptConfig:
      options->config = value;
      break;
    case kOptNoConfig:
      options->noConfig = true;
      break;
    case kOptAllowEmpty:
      options->allowEmpty = true;
      break;
    case kOptNoIgnore:
      options->noIgnore = true;
      break;
    case kOptColumnUnit:
      if (!ParseColumnUnit(value, &options->columnUnit)) return error->Format(kMsgBadColumnUnit.text, shown), false;
      options->columnUnitGiven = true;
      break;
    case kOptNoInlineIgnore:
      options->inlineIgnore = false;
      break;
    case kOptReportUnusedIgnores:
      options->reportUnusedIgnores = true;
      break;
    case kOptBaseline:
      options->baseline = value;
      break;
    case kOptWriteBaseline:
      options->writeBaseline = value;
      break;
    case kOptExitZero:
      options->exitZero = true;
      break;
    case kOptStatistics:
      options->statistics = true;
      break;
    case kOptOutputFile:
      options->outputFile = value;
      break;
    case kOptStdinFilename:
      options->stdinFilename = value;
      break;
    case kOptSelect:
    case kOptIgnore: {
      const std::vector<std::string> ids = RuleIds(value);
      const CString unknown = UnknownRuleMessage(ids);
      if (!unknown.IsEmpty()) return *error = unknown, false;
      std::vector<std::string>& list =
          code == kOptIgnore ? options->ignore : (options->select ? *options->select : options->select.emplace());
      list.insert(list.end(), ids.begin(), ids.end());
      break;
    }
    case kOptPruneBaseline:
      options->pruneBaseline = true;
      break;
    case kOptFix:
      options->fix = true;
      break;
    case kOptDiff:
      options->diff = true;
      break;
    case 'h':
      options->help = true;
      break;
    case 'V':
      options->version = true;
      break;
  }
  return true;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options* options, CString* error) {
  // getopt_long may reorder the array it is given: it works on a copy. Its
  // messages are off; ours say the same in this program's words.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  optind = 0;  // a fresh scan, also when called again
  opterr = 0;
  while (true) {
    const int code = getopt_long(argc, args.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    const char* arg = args[optind - 1];
    // A long option with "=value" that takes none: glibc answers '?' with
    // optopt its code, the BSD getopt of MinGW ':'.
    const bool longWithValue = arg[0] == '-' && arg[1] == '-' && strchr(arg, '=') != nullptr;
    if ((code == '?' && optopt != 0 && longWithValue) || (code == ':' && longWithValue)) {
      error->Format(kMsgOptionTakesNoValue.text, CString::FromUtf8(OptionName(0, arg)));
      return false;
    }
    if (code == '?') {
      // optopt is 0 for an unknown long option, else the unknown character
      // of a group.
      const std::string name = optopt ? std::string("-") + static_cast<char>(optopt) : OptionName(0, arg);
      const std::string candidates = optopt ? std::string() : Candidates(name);
      if (!candidates.empty()) {
        error->Format(kMsgAmbiguousOption.text, CString::FromUtf8(name), CString::FromUtf8(candidates));
      } else {
        error->Format(kMsgUnknownOption.text, CString::FromUtf8(name));
      }
      return false;
    }
    if (code == ':') {
      error->Format(kMsgOptionNeedsValue.text, CString::FromUtf8(OptionName(optopt, arg)));
      return false;
    }
    if (code == 1) {
      options->paths.emplace_back(optarg);
      continue;
    }
    if (!Apply(code, optarg ? std::string(optarg) : std::string(), options, error)) return false;
  }
  for (int i = optind; i < argc; ++i) options->paths.emplace_back(args[i]);
  return true;
}

}  // namespace kqscli
