/*
 * Keeps a reference count per declared name, fed from two sources: the file lists in m_files and
 * the open documents in m_open. A file's names are in the counts only while m_openPaths has no
 * open document for its path, so opening and closing move the count between file and document. The
 * mutators take the mutex, pass name lists through Count and return the names that crossed zero;
 * Defines only looks names up in the result.
 */
#include "lsp/Definitions.h"

#include <algorithm>

#include "script/Calls.h"

namespace kqslsp {

namespace {

// Repeats must go as well: {b, a, b} becomes {a, b}, so one declarer adds one to a name's count
// and later takes the same one away.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

// With the lock held: whether the file at path counts, no open document
// standing for it.
bool CDefinitions::Counted(const std::string& path) const {
  auto open = m_openPaths.find(path);
  return open == m_openPaths.end() || open->second == 0;
}

// With the lock held: counts names once more (add) or once less, noting
// those that came or went.
void CDefinitions::Count(const std::vector<std::string>& names, bool add, std::vector<std::string>* changed) {
  for (const std::string& name : names) {
    if (add) {
      // A missing name starts at 0, so an old value of 0 means it has just come.
      if (m_counts[name]++ == 0) changed->push_back(name);
    } else if (auto found = m_counts.find(name); found != m_counts.end() && --found->second == 0) {
      m_counts.erase(found);
      changed->push_back(name);
    }
  }
}

std::vector<std::string> CDefinitions::SetFiles(const std::map<std::string, std::vector<std::string>>& files) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> changed;
  for (const auto& [path, names] : m_files) {
    if (Counted(path)) Count(names, false, &changed);
  }
  m_files.clear();
  for (const auto& [path, names] : files) {
    std::vector<std::string>& kept = m_files[path] = Sorted(names);
    if (Counted(path)) Count(kept, true, &changed);
  }
  return Sorted(std::move(changed));
}

std::vector<std::string> CDefinitions::SetFile(const std::string& path, std::vector<std::string> names) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> changed;
  std::vector<std::string>& kept = m_files[path];
  names = Sorted(std::move(names));
  if (Counted(path)) {
    // Added before the old list is taken away: a name in both goes 1, 2, 1 and is not reported.
    Count(names, true, &changed);
    Count(kept, false, &changed);
  }
  kept = std::move(names);
  return Sorted(std::move(changed));
}

std::vector<std::string> CDefinitions::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> changed;
  auto found = m_files.find(path);
  if (found == m_files.end()) return changed;
  // With a document open on the path, the file's names already left the counts, so only the entry
  // goes.
  if (Counted(path)) Count(found->second, false, &changed);
  m_files.erase(found);
  return Sorted(std::move(changed));
}

std::vector<std::string> CDefinitions::Open(const std::string& uri, const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> changed;
  // A repeated open must not raise m_openPaths again, since Close lowers it once.
  if (m_open.count(uri)) return changed;
  OpenDocument& open = m_open[uri];
  open.path = path;
  if (path.empty()) return changed;
  // The document's names first, so that those it shares with its file stay.
  const bool counted = Counted(path);
  ++m_openPaths[path];
  auto file = m_files.find(path);
  if (file == m_files.end()) return changed;
  open.names = file->second;
  Count(open.names, true, &changed);
  if (counted) Count(file->second, false, &changed);
  return Sorted(std::move(changed));
}

std::vector<std::string> CDefinitions::SetOpen(const std::string& uri, std::vector<std::string> names) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> changed;
  auto open = m_open.find(uri);
  if (open == m_open.end()) return changed;
  names = Sorted(std::move(names));
  // Both lists are sorted without repeats, so equality means the same set.
  if (names == open->second.names) return changed;
  Count(names, true, &changed);
  Count(open->second.names, false, &changed);
  open->second.names = std::move(names);
  return Sorted(std::move(changed));
}

std::vector<std::string> CDefinitions::Close(const std::string& uri) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> changed;
  auto open = m_open.find(uri);
  if (open == m_open.end()) return changed;
  const std::string path = open->second.path;
  if (!path.empty() && --m_openPaths[path] == 0) {
    m_openPaths.erase(path);
    auto file = m_files.find(path);
    // The file counts again before the document's names go: with file {A, C} and document {A, B},
    // only B and C are reported.
    if (file != m_files.end()) Count(file->second, true, &changed);
  }
  Count(open->second.names, false, &changed);
  m_open.erase(open);
  return Sorted(std::move(changed));
}

bool CDefinitions::Defines(std::string_view callee) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Count erases names that reach 0, so presence alone is enough.
  return kqscli::Answered(callee, [this](std::string_view name) { return m_counts.count(std::string(name)) > 0; });
}

}  // namespace kqslsp
