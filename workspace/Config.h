// kqscheck.toml: the settings of a script tree, kept beside its scripts.
//
//   table = "tables/kqs-functions.xml"  # relative to the file's folder
//   include = ["**/*.kqs"]              # which files a folder search takes
//   exclude = ["build/", "*_gen.kqs"]   # and which it leaves out, as .gitignore lines
//   encoding = "utf-8"                  # of files without a byte order mark
//   format = "text"                     # text, json or sarif
//   column-unit = "char"                # char, byte or utf16
//
//   [[encodings]]                       # the first entry whose glob matches
//   glob = "legacy/**"                  # a file decides its encoding
//   encoding = "gb18030"
//
// Globs are matched against the path of a file relative to the config
// file's folder, with '/' between folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/CString.h"
#include "script/Decoding.h"
#include "script/Diagnostic.h"
#include "script/Selection.h"
#include "workspace/Glob.h"
#include "workspace/Ignore.h"

namespace kqscli {

// The name the file is found by, in a script's folder or a parent.
extern const char kConfigFileName[];

// The report forms a run can be asked for, by the names the settings and
// the options give them.
enum class ReportFormat { kText, kJson, kSarif, kGithub, kGitlab };

// "text", "json", "sarif", "github" or "gitlab"; false for any other name.
inline bool ParseFormat(std::string_view name, ReportFormat* format) {
  const char* const kNames[] = {"text", "json", "sarif", "github", "gitlab"};
  for (int i = 0; i < 5; ++i) {
    if (name == kNames[i]) return *format = static_cast<ReportFormat>(i), true;
  }
  return false;
}

struct ConfigGlob {
  std::string pattern;  // as written
  CGlob glob;
};

struct EncodingRule {
  ConfigGlob files;
  Encoding encoding = Encoding::kUtf8;
};

// The rules reported: a list of ids to select (every rule when not set) and
// one to ignore.
struct RuleLists {
  bool hasSelect = false;
  std::vector<std::string> select;
  std::vector<std::string> ignore;
  // Applies them to selection: the select list replaces what it selects,
  // the ignore list adds to what it ignores. The ids were checked when
  // they were read.
  void ApplyTo(CRuleSelection* selection) const;
};

// [[overrides]]: the rule lists of the files a glob matches.
struct RuleOverride {
  ConfigGlob files;
  RuleLists rules;
};

// The settings of one file; a key that is not set stays empty.
struct Config {
  std::string path;    // the file read
  std::string folder;  // its folder ("." for one in the current folder)
  std::string table;   // the table's path, joined to folder
  std::vector<ConfigGlob> include;
  CIgnoreRules exclude;  // read as .gitignore lines are
  std::optional<Encoding> encoding;
  std::vector<EncodingRule> encodings;
  std::optional<ReportFormat> format;
  std::optional<ColumnUnit> columnUnit;
  RuleLists rules;                      // select, ignore
  std::vector<RuleOverride> overrides;  // in order, each applied after the one before

  // Whether the file at relative (to folder, '/'-separated), in a folder
  // the search did not leave out, is taken by a folder search: it matches
  // an include glob (by default: a name ending in ".kqs" in any case) and
  // the exclude list does not leave it out. *rule, when given, is set to
  // the exclude pattern that decided, if one did.
  bool Takes(const std::string& relative, size_t* rule = nullptr) const;
  // Whether a folder search leaves out the folder at relative, for an
  // exclude pattern that matches it or everything below it ("build/**");
  // *rule as for Takes.
  bool Prunes(const std::string& relative, size_t* rule = nullptr) const;
  // The encoding of a file without a byte order mark at relative; nullopt
  // when the file sets none.
  std::optional<Encoding> EncodingFor(const std::string& relative) const;
  // Applies the overrides whose globs match relative to selection.
  void OverridesFor(const std::string& relative, CRuleSelection* selection) const;
};

// Checks rule ids as the settings file and the command line take them: the
// message for the first that names no rule, with the nearest one; empty
// when all do.
CString UnknownRuleMessage(const std::vector<std::string>& ids);

struct ConfigError {
  std::string path;
  int line = 0;  // 0: the file as a whole
  CString message;
};

// Reads the file at path. Unknown keys, values of the wrong type or out of
// range, globs that cannot be read and TOML syntax errors are refused with
// the line they stand on.
bool LoadConfig(const std::string& path, Config* config, ConfigError* error);
// The same from text already read; path names it in errors.
bool ParseConfig(std::string_view text, const std::string& path, Config* config, ConfigError* error);

// The nearest kqscheck.toml in folder or a parent; empty when there is none.
std::string FindConfig(const std::string& folder);

// The path of file relative to folder, '/'-separated; empty when file does
// not lie below folder.
std::string RelativeTo(const std::string& folder, const std::string& file);

}  // namespace kqscli
