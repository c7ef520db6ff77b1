// The script functions that the open documents and the workspace's scripts
// declare, for the warnings about calls of script functions that no
// function of their own document answers: each open document's names as
// its last check found them, and each workspace script's while no open
// document stands for its file. A name is counted once for each that
// declares it, so that every change tells which names came or went, and
// the documents whose warnings they decide are published again. Safe on
// any thread.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kqslsp {

class CDefinitions {
 public:
  // Each change answers the names that came or went by it, sorted, once
  // each.

  // The workspace's scripts are these, by canonical path, with the names of
  // their functions.
  std::vector<std::string> SetFiles(const std::map<std::string, std::vector<std::string>>& files);
  // The script at path (canonical) declares names now; it is gone.
  std::vector<std::string> SetFile(const std::string& path, std::vector<std::string> names);
  std::vector<std::string> RemoveFile(const std::string& path);

  // A document opened, standing for the file at path (canonical; "" for
  // none): until its first check its names are the file's.
  std::vector<std::string> Open(const std::string& uri, const std::string& path);
  // Its check found these names; nothing for a document not open.
  std::vector<std::string> SetOpen(const std::string& uri, std::vector<std::string> names);
  std::vector<std::string> Close(const std::string& uri);

  // Whether a function of them answers a call of callee.
  bool Defines(std::string_view callee) const;

 private:
  struct OpenDocument {
    std::string path;
    std::vector<std::string> names;
  };

  bool Counted(const std::string& path) const;
  void Count(const std::vector<std::string>& names, bool add, std::vector<std::string>* changed);

  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<std::string>> m_files;  // by path
  std::map<std::string, OpenDocument> m_open;               // by URI
  std::map<std::string, size_t> m_openPaths;                // the open documents of each path
  std::unordered_map<std::string, size_t> m_counts;         // of the names declared, none at 0
};

}  // namespace kqslsp
