#include "lsp/WorkspaceIndex.h"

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
  m_built = true;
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

void CWorkspaceIndex::Update(const std::string& path, CDocumentChecker& outline, PositionEncoding encoding) {
  if (!m_built) return;
  m_files.erase(path);
  std::error_code ec;
  if (!fs::is_regular_file(kqscli::PathFromUtf8(path), ec)) return;
  // Found as a run given the one file finds it: with its settings.
  std::vector<kqscli::InputFile> files;
  kqscli::CConfigSet configs(true, "");
  kqscli::WalkNotes notes;
  kqscli::ExpandPaths({path}, kqscli::WalkSettings(), configs, &files, &notes);
  for (const kqscli::InputFile& file : files) {
    if (!file.unreadable) Read(file.path, file.config, outline, encoding);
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
  if (config) named = config->EncodingFor(kqscli::RelativeTo(config->folder, path));
  kqscli::CScriptDecoder decoder;
  if (!decoder.Decode(bytes, named.value_or(kqscli::Encoding::kUtf8), decoded, &used, &fault)) return;
  File file;
  file.text = std::make_shared<const std::string>(CString(decoded).ToUtf8());
  Analysis analysis;
  outline.Outline(*file.text, encoding, &analysis);
  file.functions = std::move(analysis.functions);
  m_files[CanonicalPath(path)] = std::move(file);
}

}  // namespace kqslsp
