// The command line of kqscheck.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/Report.h"
#include "common/CString.h"
#include "script/Decoding.h"

namespace kqscli {

enum class ColourMode { kAuto, kAlways, kNever };

struct Options {
  std::vector<std::string> paths;  // "-" is standard input
  std::string table;               // empty: find one
  Encoding encoding = Encoding::kUtf8;
  ReportFormat format = ReportFormat::kText;
  int jobs = 0;  // 0: the number of cores
  bool quiet = false;
  bool verbose = false;  // -v: every file named in the text report, the clean ones too
  bool fastPath = true;  // false: the checker's rules alone check every statement
  ColourMode colour = ColourMode::kAuto;
  bool formatGiven = false;    // -f given: a config's format does not apply
  bool encodingGiven = false;  // -e given: a config's encodings do not apply
  std::string config;          // --config FILE; empty: find kqscheck.toml
  bool noConfig = false;       // --no-config
  bool allowEmpty = false;     // --allow-empty: finding no script is no error
  bool noIgnore = false;       // --no-ignore: .gitignore files do not apply
  ColumnUnit columnUnit = ColumnUnit::kChar;
  bool columnUnitGiven = false;      // --column-unit given: a config's column-unit does not apply
  bool inlineIgnore = true;          // false: "/* kqscheck: ignore */" is a comment like any other
  bool reportUnusedIgnores = false;  // a suppression that silences nothing is reported
  std::string baseline;              // a baseline file whose diagnostics are not reported
  std::string writeBaseline;         // a baseline file to record every diagnostic in
  // --select, --ignore: rule ids; a select given replaces the settings'.
  std::optional<std::vector<std::string>> select;
  std::vector<std::string> ignore;
  std::string stdinFilename;   // --stdin-filename: the path standard input stands for
  std::string outputFile;      // --output-file: the report there, not on standard output
  bool statistics = false;     // --statistics: the diagnostics of each rule counted
  bool exitZero = false;       // --exit-zero: errors found are no failure (status 0, not 1)
  bool pruneBaseline = false;  // rewrite the baseline without its stale entries
  bool fix = false;            // --fix: the safe fixes made in the files
  bool diff = false;           // --diff: the safe fixes shown as a diff, nothing written
  bool help = false;
  bool version = false;
};

// The command line in the usual way: long options take their value as
// "--name=value" or as the next argument, short ones as "-jN" or "-j N" and
// combine ("-qj2"); options and paths come in any order; "--" ends the
// options.
bool ParseOptions(int argc, const char* const* argv, Options* options, CString* error);

}  // namespace kqscli
