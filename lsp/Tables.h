// The function tables of the language server: found for each document the
// way kqscheck finds them (the table the editor's settings name, else the
// table of the nearest kqscheck.toml, else the nearest kqs-functions.xml
// from the document's folder up, else KQSCHECK_TABLE),
// each read once and kept until a watched file says it changed. Every load
// has a generation of its own, so that results checked against one table
// are never taken for results of another.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "script/TableLoader.h"
#include "workspace/Config.h"
#include "workspace/Inputs.h"

namespace kqslsp {

struct LoadedTable {
  uint64_t generation = 0;  // 0: no table at all
  std::string path;         // empty when none was found
  bool ok = false;
  kqscli::FunctionTable table;
  CString fault;  // why not ok, as kqscheck says it
};

class CTableStore {
 public:
  CTableStore();

  // The table for a document in folder (empty for one that is no file).
  // Safe on any thread.
  std::shared_ptr<const LoadedTable> ForFolder(const std::string& folder);

  // The table the settings name ("" for none: find it as kqscheck does).
  void SetConfigured(std::string path);
  // Forgets every table and every folder's answer: they are read again.
  void Reload();

 private:
  std::shared_ptr<const LoadedTable> Load(const std::string& path);
  std::shared_ptr<const LoadedTable> ConfigFault(const std::string& folder);

  std::mutex m_mutex;
  std::string m_configured;
  std::unique_ptr<kqscli::CTableFinder> m_finder;
  std::unique_ptr<kqscli::CConfigSet> m_configs;
  std::map<std::string, std::shared_ptr<const LoadedTable>> m_loaded;  // by canonical path
  uint64_t m_nextGeneration = 1;
};

}  // namespace kqslsp
