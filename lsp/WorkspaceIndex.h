// The workspace's scripts for the features that reach past the open
// documents (definition, references, workspace symbols, the diagnostics of
// the scripts that are not open): every script of
// the workspace folders as kqscheck finds them (its kqscheck.toml globs and
// .gitignore files apply), read once, each with its text and its functions,
// and read again one by one as the client tells of changes, so that no
// request walks and reads the workspace.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lsp/Analysis.h"
#include "workspace/Config.h"

namespace kqslsp {

// Most symbols a workspace/symbol answer holds: the first ones, so that a
// short query in a big workspace costs a bounded answer.
inline constexpr size_t kMaxWorkspaceSymbols = 5000;

class CWorkspaceIndex {
 public:
  struct File {
    // UTF-8; shared with the checks of the file while it is not open.
    std::shared_ptr<const std::string> text;
    std::vector<OutlineFunction> functions;
  };

  // Reads every script of roots unless that was done since the last
  // Invalidate.
  void Build(const std::vector<std::string>& roots, CDocumentChecker& outline, PositionEncoding encoding);
  // Reads the scripts at paths (canonical) again, or forgets those gone or
  // that cannot be read. A path the index does not hold yet is taken only
  // where a walk of the workspace finds it (its kqscheck.toml globs and
  // .gitignore files apply), one walk for all such paths. Nothing before
  // the index is built.
  void Update(const std::vector<std::string>& paths, CDocumentChecker& outline, PositionEncoding encoding);
  // Forgets the script at path (canonical).
  void Remove(const std::string& path) { m_files.erase(path); }
  // Forgets everything: the next Build reads the workspace again (a
  // kqscheck.toml changed, and with it which files are scripts).
  void Invalidate();

  bool Built() const { return m_built; }
  // By canonical path.
  const std::map<std::string, File>& Files() const { return m_files; }

 private:
  void Read(const std::string& path, const kqscli::Config* config, CDocumentChecker& outline,
            PositionEncoding encoding);

  bool m_built = false;
  std::vector<std::string> m_roots;  // of the last Build
  std::map<std::string, File> m_files;
};

// The path with links and ".." resolved, to compare two names of a file;
// the path itself when that fails.
std::string CanonicalPath(const std::string& path);

}  // namespace kqslsp
