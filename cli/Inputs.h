// Finding the script files of a run and the function table of each.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/LargeMemory.h"
#include "common/CString.h"

namespace kqscli {

// The file name a table is found by, in a script's folder or a parent.
extern const char kTableFileName[];
// The environment variable naming a table when none is found that way.
extern const char kTableVariable[];
// What standard input is called in the output.
extern const char kStdinName[];

struct InputFile {
  std::string path;
  bool isStdin = false;
  bool unreadable = false;  // the path itself could not be used
  CString error;
};

// Expands the command-line paths in their order: a directory becomes its
// *.kqs files, recursively, in name order (links to directories are not
// followed); a file stands for itself whatever its name; "-" is standard
// input.
void ExpandPaths(const std::vector<std::string>& paths, std::vector<InputFile>* files);

// The largest input read whole: a file larger than this (a sparse file of a
// terabyte, say) is refused as too large instead of exhausting memory; its
// text could not be held as one string anyway.
constexpr unsigned long long kMaxInputBytes = 1ull << 30;

// Reads a whole file, or a whole stream, into out.
bool ReadWholeFile(const std::string& path, std::string& out, CString* error);
bool ReadWholeFile(const std::string& path, LargeBytes& out, CString* error);
bool ReadWholeStream(FILE* stream, std::string& out, CString* error);

// Finds the table file for scripts: the nearest kqs-functions.xml from a
// script's folder upwards, else the file named by KQSCHECK_TABLE. Answers
// are remembered per folder.
class CTableFinder {
 public:
  explicit CTableFinder(std::string fromEnvironment) : m_fromEnvironment(std::move(fromEnvironment)) {}
  // The table for a script in folder dir; empty when there is none.
  std::string ForFolder(const std::filesystem::path& dir);

 private:
  std::string m_fromEnvironment;
  std::unordered_map<std::string, std::string> m_found;
};

}  // namespace kqscli
