/*
 * Picks the function table for a folder and keeps each loaded one in m_loaded, keyed by canonical
 * path. ForFolder takes m_mutex, settles on a path and passes it to Load, which answers from that
 * map or reads the file. ConfigFault and Load take no lock themselves and count on ForFolder
 * holding it. Results are shared and const, so one handed out earlier stays valid after Reload
 * empties the map.
 */
#include "lsp/Tables.h"

#include <cstdlib>
#include <filesystem>

#include "workspace/FileSystem.h"
#include "workspace/Messages.h"

namespace fs = std::filesystem;

namespace kqslsp {

namespace {

std::unique_ptr<kqscli::CTableFinder> MakeFinder() {
  std::string fromEnvironment;
  kqscli::GetEnvironment(kqscli::kTableVariable, &fromEnvironment);
  return std::make_unique<kqscli::CTableFinder>(fromEnvironment);
}

std::string Canonical(const std::string& path) {
  std::error_code ec;
  const std::string canonical = kqscli::Utf8FromPath(fs::weakly_canonical(kqscli::PathFromUtf8(path), ec));
  return ec ? path : canonical;
}

}  // namespace

CTableStore::CTableStore() : m_finder(MakeFinder()), m_configs(std::make_unique<kqscli::CConfigSet>(true, "")) {}

void CTableStore::SetConfigured(std::string path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_configured = std::move(path);
}

// m_nextGeneration is not reset: a table loaded as generation 1 gets a higher number when it is
// read again.
void CTableStore::Reload() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_loaded.clear();
  m_finder = MakeFinder();
  m_configs = std::make_unique<kqscli::CConfigSet>(true, "");
}

std::shared_ptr<const LoadedTable> CTableStore::ForFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string dir = folder.empty() ? std::string(".") : folder;
  std::string path = m_configured;
  if (path.empty()) {
    // A config that names no table leaves path empty, and the search goes on to the finder; a
    // refused config ends it here.
    if (const kqscli::Config* config = m_configs->ForFolder(dir)) {
      path = config->table;
    } else if (auto fault = ConfigFault(dir)) {
      return fault;
    }
  }
  if (path.empty()) path = m_finder->ForFolder(kqscli::PathFromUtf8(dir));
  return Load(path);
}

// A kqscheck.toml that applies to folder and was refused: its documents
// are not checked, as kqscheck checks none of its files.
std::shared_ptr<const LoadedTable> CTableStore::ConfigFault(const std::string& folder) {
  const std::string found = kqscli::FindConfig(folder);
  if (found.empty()) return nullptr;
  for (const kqscli::ConfigError& e : m_configs->Errors()) {
    if (Canonical(e.path) != Canonical(found)) continue;
    auto loaded = std::make_shared<LoadedTable>();
    loaded->path = e.path;
    loaded->fault = e.line > 0 ? CString::Formatted(u"%s:%d: %s", CString::FromUtf8(e.path), e.line, e.message)
                               : CString::Formatted(u"%s: %s", CString::FromUtf8(e.path), e.message);
    return loaded;
  }
  return nullptr;
}

// Reads and loads the table at path once; an empty path is the answer for
// documents that have no table.
std::shared_ptr<const LoadedTable> CTableStore::Load(const std::string& path) {
  // Two spellings of one file share an entry and a generation; folders without a table share the
  // entry under the empty key.
  const std::string key = path.empty() ? std::string() : Canonical(path);
  auto found = m_loaded.find(key);
  if (found != m_loaded.end()) return found->second;
  auto loaded = std::make_shared<LoadedTable>();
  loaded->path = path;
  if (path.empty()) {
    loaded->fault = kqscli::kMsgNoTable.text;
  } else {
    loaded->generation = m_nextGeneration++;
    std::string bytes;
    CString error;
    if (!kqscli::ReadWholeFile(path, bytes, &error)) {
      loaded->fault = CString::Formatted(u"%s: %s", CString::FromUtf8(path), error);
    } else {
      kqscli::TableFault fault;
      loaded->ok = kqscli::LoadTable(bytes, &loaded->table, &fault);
      if (!loaded->ok) {
        loaded->fault = fault.line > 0
                            ? CString::Formatted(u"%s:%d: %s", CString::FromUtf8(path), fault.line, fault.message)
                            : CString::Formatted(u"%s: %s", CString::FromUtf8(path), fault.message);
      }
    }
  }
  // Failures are kept too, so a table that did not load is not read again until Reload.
  m_loaded[key] = loaded;
  return loaded;
}

}  // namespace kqslsp
