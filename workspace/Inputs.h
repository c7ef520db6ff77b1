// Finding the script files of a run and the function table of each.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/CString.h"
#include "script/LargeMemory.h"
#include "workspace/Config.h"

namespace kqscli {

// The file name a table is found by, in a script's folder or a parent.
extern const char kTableFileName[];
// The environment variable naming a table when none is found that way.
extern const char kTableVariable[];
// What standard input is called in the output.
extern const char kStdinName[];

struct InputFile {
  std::string path;  // standard input's: kStdinName, or the name --stdin-filename gives it
  bool isStdin = false;
  bool stdinNamed = false;  // standard input standing for the file at path
  bool isStream = false;    // a pipe or device named as a path: read as a stream
  bool unreadable = false;  // the path itself could not be used
  CString error;
  const Config* config = nullptr;  // the settings that apply to it, if any
  // Whether it is found by a path as a file is: its settings, table,
  // encoding rules and name those of its path.
  bool HasPath() const { return !isStream && (!isStdin || stdinNamed); }
};

// The config file of each folder: the one given, the nearest kqscheck.toml,
// or none. Each file is read once; its faults are kept, not thrown.
class CConfigSet {
 public:
  // enabled false: no config applies; forced: the one file for every folder.
  CConfigSet(bool enabled, std::string forced) : m_enabled(enabled), m_forced(std::move(forced)) {}
  // The settings for a script in folder; nullptr when none applies or the
  // file that applies was refused.
  const Config* ForFolder(const std::string& folder);
  const std::vector<ConfigError>& Errors() const { return m_errors; }

 private:
  bool m_enabled;
  std::string m_forced;
  std::unordered_map<std::string, std::string> m_pathOfFolder;
  std::unordered_map<std::string, std::unique_ptr<Config>> m_loaded;  // nullptr: refused
  std::vector<ConfigError> m_errors;
};

struct WalkSettings {
  bool honourIgnoreFiles = true;  // .gitignore files
  // The path standard input stands for (--stdin-filename): its settings
  // and table are looked for as that file's, and the report names it.
  std::string stdinName;
};

// What a walk met besides its files.
struct WalkNotes {
  std::vector<std::string> danglingLinks;  // met in folders, skipped
  std::vector<std::string> linkLoops;      // links in loops of links met in folders, skipped
  // Exclude patterns that matched nothing, each with its settings file's
  // path, of the settings files whose folder was searched.
  std::vector<std::pair<std::string, std::string>> unusedExcludes;
};

// Expands the command-line paths in their order, each file once however
// often it is named (by its real path): a directory becomes its scripts,
// recursively, in name order; a file, a pipe or a device named stands for
// itself whatever its name; "-" is standard input. A search takes names
// ending in ".kqs" in any case (or what a config's globs take) and leaves
// out hidden folders (".git"), node_modules, what .gitignore files and a
// config's exclude list name, links to folders and links to nothing. The
// .gitignore files read are those of the folders searched and, inside a
// git work tree, those of the folders above a PATH up to its root.
void ExpandPaths(const std::vector<std::string>& paths, const WalkSettings& settings, CConfigSet& configs,
                 std::vector<InputFile>* files, WalkNotes* notes);
// The same with the default settings and no config files (each file's
// config is nullptr), dangling links passed over in silence.
void ExpandPaths(const std::vector<std::string>& paths, std::vector<InputFile>* files);

// The largest input read whole: a file larger than this (a sparse file of a
// terabyte, say) is refused as too large instead of exhausting memory; its
// text could not be held as one string anyway.
constexpr unsigned long long kMaxInputBytes = 1ull << 30;

// Reads a whole file, or a whole stream, into out. A path that is not a
// regular file is refused unless stream is set (a pipe or a device named on
// the command line), which is then read until it ends.
bool ReadWholeFile(const std::string& path, std::string& out, CString* error, bool stream = false);
bool ReadWholeFile(const std::string& path, LargeBytes& out, CString* error, bool stream = false);
bool ReadWholeStream(FILE* stream, std::string& out, CString* error);
bool ReadWholeStream(FILE* stream, LargeBytes& out, CString* error);

// The table that comes with the program: kqs-functions.xml where the
// install puts it, relative to the program's folder (share/kqscheck beside
// bin/, or beside kqscheck.exe); empty when the program's folder is not
// known.
std::string ShippedTable();

// Finds the table file for scripts: the nearest kqs-functions.xml from a
// script's folder upwards, else the file named by KQSCHECK_TABLE, else the
// shipped table when that file is there. Answers are remembered per folder.
class CTableFinder {
 public:
  explicit CTableFinder(std::string fromEnvironment, std::string shipped = std::string())
      : m_fromEnvironment(std::move(fromEnvironment)), m_shipped(std::move(shipped)) {}
  // The table for a script in folder dir; empty when there is none.
  std::string ForFolder(const std::filesystem::path& dir);

 private:
  std::string m_fromEnvironment;
  std::string m_shipped;
  std::unordered_map<std::string, std::string> m_found;
};

}  // namespace kqscli
