/*
 * Picks the table file for a folder, loads it, and hands out shared results from a cache keyed by
 * canonical path. ForFolder takes the configured path or else asks the finder, and Load then
 * answers from the cache or reads the file. One mutex covers the configured path, the finder, the
 * cache and the generation counter; Load does not lock, so its caller must hold it.
 */
#include "cli/lsp/Tables.h"

#include <cstdlib>
#include <filesystem>

#include "cli/Messages.h"

namespace fs = std::filesystem;

namespace kqslsp {

namespace {

std::unique_ptr<kqscli::CTableFinder> MakeFinder() {
  const char* fromEnvironment = getenv(kqscli::kTableVariable);
  return std::make_unique<kqscli::CTableFinder>(fromEnvironment ? fromEnvironment : "");
}

}  // namespace

CTableStore::CTableStore() : m_finder(MakeFinder()) {}

void CTableStore::SetConfigured(std::string path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_configured = std::move(path);
}

// The generation counter is not reset, so a reread table gets a new number. Results already handed
// out live on through their shared_ptr.
void CTableStore::Reload() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_loaded.clear();
  m_finder = MakeFinder();
}

std::shared_ptr<const LoadedTable> CTableStore::ForFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string path = m_configured;
  if (path.empty()) path = folder.empty() ? m_finder->ForFolder(fs::path(".")) : m_finder->ForFolder(fs::path(folder));
  return Load(path);
}

// Reads and loads the table at path once; an empty path is the answer for
// documents that have no table.
std::shared_ptr<const LoadedTable> CTableStore::Load(const std::string& path) {
  std::error_code ec;
  const std::string canonical = path.empty() ? std::string() : fs::weakly_canonical(path, ec).string();
  // When canonicalising fails, the path as given is the key.
  const std::string key = ec ? path : canonical;
  auto found = m_loaded.find(key);
  if (found != m_loaded.end()) return found->second;
  auto loaded = std::make_shared<LoadedTable>();
  loaded->path = path;
  if (path.empty()) {
    loaded->fault = kqscli::kMsgNoTable.text;
  } else {
    // Taken before reading, so a failed load is numbered too and 0 stays with the empty path.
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
  // Failures are kept as well: a bad file is not tried again until Reload.
  m_loaded[key] = loaded;
  return loaded;
}

}  // namespace kqslsp
