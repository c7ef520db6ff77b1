/*
 * Walks the workspace's roots and keeps the scripts it can decode, as text and functions, in
 * m_files under their canonical paths. Build fills the map once and remembers the roots; Update
 * then drops and rereads single paths, and does nothing until Build has run. Both hand their files
 * to Read, which decodes and outlines them. The class has no lock, so calls on one index must not
 * overlap.
 */
#include "lsp/WorkspaceIndex.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "script/Decoding.h"
#include "workspace/Config.h"
#include "workspace/FileSystem.h"
#include "workspace/Inputs.h"

namespace kqslsp {

namespace fs = std::filesystem;

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  const std::string canonical = kqscli::Utf8FromPath(fs::weakly_canonical(kqscli::PathFromUtf8(path), ec));
  return ec ? path : canonical;
}

void CWorkspaceIndex::Build(const std::vector<std::string>& roots, CDocumentChecker& outline,
                            PositionEncoding encoding) {
  if (m_built) return;
  // Set before the walk and also when roots is empty, so an index without roots counts as built.
  m_built = true;
  m_roots = roots;
  m_files.clear();
  if (roots.empty()) return;
  std::vector<kqscli::InputFile> files;
  kqscli::CConfigSet configs(true, "");
  kqscli::WalkNotes notes;
  kqscli::ExpandPaths(roots, kqscli::WalkSettings(), configs, &files, &notes);
  for (const kqscli::InputFile& file : files) {
    if (!file.unreadable) Read(file.path, file.config, outline, encoding);
  }
}

void CWorkspaceIndex::Update(const std::vector<std::string>& paths, CDocumentChecker& outline,
                             PositionEncoding encoding) {
  if (!m_built) return;
  std::vector<std::string> known, fresh;
  for (const std::string& path : paths) {
    // Erased before anything is read, so a script that is gone or no longer decodes leaves no
    // stale entry.
    const bool held = m_files.erase(path) > 0;
    std::error_code ec;
    if (fs::is_regular_file(kqscli::PathFromUtf8(path), ec)) (held ? known : fresh).push_back(path);
  }
  // A script held already was found by the walk: read again, with the
  // settings a run given the one file finds.
  kqscli::CConfigSet configs(true, "");
  kqscli::WalkNotes notes;
  if (!known.empty()) {
    std::vector<kqscli::InputFile> files;
    kqscli::ExpandPaths(known, kqscli::WalkSettings(), configs, &files, &notes);
    for (const kqscli::InputFile& file : files) {
      if (!file.unreadable) Read(file.path, file.config, outline, encoding);
    }
  }
  if (fresh.empty()) return;
  // A new one only where the walk finds it; the walk's names are made
  // canonical only where their file name is one of the new ones.
  std::sort(fresh.begin(), fresh.end());
  // Sorted, like fresh, for the binary searches below. With a new /w/a/x, names holds "x": a
  // walked /w/b/x passes the name test and fails the path test.
  std::vector<std::string> names;
  for (const std::string& path : fresh) names.push_back(kqscli::Utf8FromPath(kqscli::PathFromUtf8(path).filename()));
  std::sort(names.begin(), names.end());
  std::vector<kqscli::InputFile> files;
  kqscli::ExpandPaths(m_roots, kqscli::WalkSettings(), configs, &files, &notes);
  for (const kqscli::InputFile& file : files) {
    if (file.unreadable ||
        !std::binary_search(names.begin(), names.end(),
                            kqscli::Utf8FromPath(kqscli::PathFromUtf8(file.path).filename())) ||
        !std::binary_search(fresh.begin(), fresh.end(), CanonicalPath(file.path))) {
      continue;
    }
    Read(file.path, file.config, outline, encoding);
  }
}

void CWorkspaceIndex::Invalidate() {
  m_built = false;
  m_files.clear();
}

// One script, decoded in its encoding: kept with its functions, or left
// out when it cannot be read or decoded.
void CWorkspaceIndex::Read(const std::string& path, const kqscli::Config* config, CDocumentChecker& outline,
                           PositionEncoding encoding) {
  std::string bytes;
  CString error;
  if (!kqscli::ReadWholeFile(path, bytes, &error)) return;
  std::u16string decoded;
  kqscli::Encoding used;
  kqscli::DecodeFault fault;
  std::optional<kqscli::Encoding> named;
  // The encoding is looked up by the path relative to the config's folder; when none is named, the
  // bytes are decoded as UTF-8.
  if (config) named = config->EncodingFor(kqscli::RelativeTo(config->folder, path));
  kqscli::CScriptDecoder decoder;
  if (!decoder.Decode(bytes, named.value_or(kqscli::Encoding::kUtf8), decoded, &used, &fault)) return;
  File file;
  file.text = std::make_shared<const std::string>(CString(decoded).ToUtf8());
  Analysis analysis;
  // Outlined from the stored text, not the file's bytes, so that the functions belong to
  // file.text.
  outline.Outline(*file.text, encoding, &analysis);
  file.functions = std::move(analysis.functions);
  // The key must be canonical, as Update erases by that form; two links to one script share an
  // entry, and the last read wins.
  m_files[CanonicalPath(path)] = std::move(file);
}

}  // namespace kqslsp
