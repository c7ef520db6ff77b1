#include "workspace/Inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "workspace/FileSystem.h"
#include "workspace/Ignore.h"
#include "workspace/Messages.h"

namespace fs = std::filesystem;

namespace kqscli {

const char kTableFileName[] = "kqs-functions.xml";
const char kTableVariable[] = "KQSCHECK_TABLE";
const char kStdinName[] = "<stdin>";

namespace {

bool IsScriptName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".kqs";
}

void AddUnreadable(const std::string& path, const std::string& why, std::vector<InputFile>* files) {
  InputFile file;
  file.path = path;
  file.unreadable = true;
  file.error.Format(kMsgCannotRead.text, CString::FromUtf8(why));
  files->push_back(std::move(file));
}

// A folder's entry as a path: joined with "/", which Windows takes too, so
// that the same tree is named alike on every system. Joined as text, not
// with std::filesystem's operator/, which the C++ library of GCC 12 leaves
// broken when memory runs out inside it (its destructor then crashes).
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
#ifdef _WIN32
  if (dir.back() == '\\' || dir.back() == ':') return dir + name;
#endif
  return dir + "/" + name;
}

// The .gitignore files of the folders from a walk's start down to the
// folder being listed, each with where its folder's path begins in the
// '/'-separated path from the start; one of a folder above the start has
// instead the path from its folder to the start (ending in '/').
struct IgnoreLevel {
  CIgnoreRules rules;
  size_t start;
  std::string above;
};

// The rules of the .gitignore file in dir; false when there is none.
bool ReadIgnoreFile(const std::string& dir, CIgnoreRules* rules) {
  const std::string ignoreFile = JoinPath(dir, ".gitignore");
  PathStatus status;
  int noFile = 0;
  if (!StatPath(ignoreFile, true, &status, &noFile) || status.kind != PathKind::kFile) return false;
  std::string text;
  CString why;
  if (ReadWholeFile(ignoreFile, text, &why)) rules->Parse(text);
  return true;
}

// Whether dir holds ".git", a folder or (in a linked work tree) a file.
bool IsWorkTreeRoot(const fs::path& dir) {
  PathStatus status;
  int error = 0;
  return StatPath(JoinPath(Utf8FromPath(dir), ".git"), true, &status, &error) &&
         (status.kind == PathKind::kDirectory || status.kind == PathKind::kFile);
}

// What a walk has seen of one settings file's exclude list: which patterns
// decided for a path, and whether its own folder was searched.
struct ExcludeUse {
  const Config* config;
  std::vector<char> used;
  bool folderWalked = false;
};

class CWalker {
 public:
  CWalker(const WalkSettings& settings, CConfigSet& configs, std::vector<InputFile>* files, WalkNotes* notes,
          std::unordered_set<std::string>* seen)
      : m_settings(settings), m_configs(configs), m_files(files), m_notes(notes), m_seen(seen) {}

  // Walks the folder named by path, with the .gitignore files of the
  // folders above it up to the root of the git work tree it lies in.
  void Start(const std::string& path);
  void Walk(const std::string& dir, const std::string& fromStart);
  // Adds a file unless its real path is in already.
  void Add(InputFile file);
  // Notes each exclude pattern that decided for no path of a settings
  // file whose folder was searched.
  void NoteUnusedExcludes() const;

 private:
  bool Ignored(const std::string& fromStart, const std::string& name, bool isDir) const;
  ExcludeUse& UseOf(const Config* config);

  const WalkSettings& m_settings;
  CConfigSet& m_configs;
  std::vector<InputFile>* m_files;
  WalkNotes* m_notes;
  std::unordered_set<std::string>* m_seen;
  std::vector<IgnoreLevel> m_ignores;
  std::deque<ExcludeUse> m_uses;                    // in the order first met; a folder's stays put below it
  std::unordered_map<std::string, size_t> m_useOf;  // by the settings file's path
};

ExcludeUse& CWalker::UseOf(const Config* config) {
  auto found = m_useOf.emplace(config->path, m_uses.size());
  if (found.second) m_uses.push_back({config, std::vector<char>(config->exclude.Size(), 0)});
  return m_uses[found.first->second];
}

void CWalker::NoteUnusedExcludes() const {
  for (const ExcludeUse& use : m_uses) {
    if (!use.folderWalked) continue;
    for (size_t i = 0; i < use.used.size(); ++i) {
      if (!use.used[i]) m_notes->unusedExcludes.push_back({use.config->path, use.config->exclude.Pattern(i)});
    }
  }
}

// Outside a git work tree no folder above path counts; inside one, each
// folder from the root down to path's parent.
void CWalker::Start(const std::string& path) {
  std::error_code ec;
  fs::path current = fs::absolute(PathFromUtf8(path), ec).lexically_normal();
  if (!current.has_filename()) current = current.parent_path();  // "a/" is a
  std::vector<IgnoreLevel> above;
  std::string fromFolder;  // the path from current to the start
  bool inWorkTree = false;
  if (m_settings.honourIgnoreFiles && !IsWorkTreeRoot(current)) {
    while (current.has_relative_path()) {
      fromFolder = Utf8FromPath(current.filename()) + "/" + fromFolder;
      current = current.parent_path();
      IgnoreLevel level{CIgnoreRules(), 0, fromFolder};
      if (ReadIgnoreFile(Utf8FromPath(current), &level.rules)) above.push_back(std::move(level));
      if (IsWorkTreeRoot(current)) {
        inWorkTree = true;
        break;
      }
    }
  }
  if (inWorkTree) {
    // The root's first: a deeper file decides before it.
    for (size_t i = above.size(); i-- > 0;) m_ignores.push_back(std::move(above[i]));
  }
  Walk(path, std::string());
  m_ignores.clear();
}

void CWalker::Add(InputFile file) {
  std::error_code ec;
  const fs::path real = fs::canonical(PathFromUtf8(file.path), ec);
  if (!m_seen->insert(ec ? file.path : Utf8FromPath(real)).second) return;
  m_files->push_back(std::move(file));
}

// The deepest .gitignore with a verdict decides.
bool CWalker::Ignored(const std::string& fromStart, const std::string& name, bool isDir) const {
  for (size_t i = m_ignores.size(); i-- > 0;) {
    const IgnoreLevel& level = m_ignores[i];
    const IgnoreVerdict verdict = level.rules.Match(level.above + fromStart.substr(level.start), name, isDir);
    if (verdict != IgnoreVerdict::kNone) return verdict == IgnoreVerdict::kIgnored;
  }
  return false;
}

// Lists dir (fromStart: its path from the walk's start, "" or ending in
// '/'), then goes down into its folders, all in name order.
void CWalker::Walk(const std::string& dir, const std::string& fromStart) {
  std::vector<DirEntry> listed;
  int error = 0;
  const bool complete = ListDirectory(dir, &listed, &error);
  if (!complete && listed.empty()) return AddUnreadable(dir, ErrorText(error), m_files);
  IgnoreLevel level{CIgnoreRules(), fromStart.size(), std::string()};
  const bool hasIgnoreFile = m_settings.honourIgnoreFiles && ReadIgnoreFile(dir, &level.rules);
  if (hasIgnoreFile) m_ignores.push_back(std::move(level));
  const Config* config = m_configs.ForFolder(dir);
  ExcludeUse* use = config ? &UseOf(config) : nullptr;
  if (use && !use->folderWalked) {
    std::error_code ec;
    use->folderWalked = fs::absolute(PathFromUtf8(dir), ec).lexically_normal() ==
                        fs::absolute(PathFromUtf8(config->folder), ec).lexically_normal();
  }
  struct Entry {
    std::string name;
    bool isDir;
  };
  std::vector<Entry> entries;
  for (DirEntry& entry : listed) {
    const std::string& name = entry.name;
    if (entry.isLink && entry.kind == PathKind::kMissing) {
      (entry.isLoop ? m_notes->linkLoops : m_notes->danglingLinks).push_back(JoinPath(dir, name));
      continue;
    }
    const bool isDir = entry.kind == PathKind::kDirectory;
    if (isDir && (entry.isLink || name[0] == '.' || name == "node_modules")) continue;
    // The settings before the .gitignore files, so that an exclude is
    // seen to match a path that both leave out.
    if (config) {
      const std::string relative = RelativeTo(config->folder, JoinPath(dir, name));
      size_t rule = use->used.size();
      const bool left = isDir ? config->Prunes(relative, &rule) : !config->Takes(relative, &rule);
      if (rule < use->used.size()) use->used[rule] = 1;
      if (left) continue;
    } else if (!isDir && !IsScriptName(name)) {
      continue;
    }
    if (Ignored(fromStart + name, name, isDir)) continue;
    entries.push_back({std::move(entry.name), isDir});
  }
  if (!complete) AddUnreadable(dir, ErrorText(error), m_files);
  // In name order, by the bytes of the names: the same on every system.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& entry : entries) {
    if (entry.isDir) {
      Walk(JoinPath(dir, entry.name), fromStart + entry.name + "/");
    } else {
      InputFile file;
      file.path = JoinPath(dir, entry.name);
      file.config = config;
      Add(std::move(file));
    }
  }
  if (hasIgnoreFile) m_ignores.pop_back();
}

std::string FolderOf(const std::string& path) {
  const std::string folder = Utf8FromPath(PathFromUtf8(path).parent_path());
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

const Config* CConfigSet::ForFolder(const std::string& folder) {
  if (!m_enabled) return nullptr;
  std::string path = m_forced;
  if (path.empty()) {
    std::error_code ec;
    const std::string key = Utf8FromPath(fs::absolute(PathFromUtf8(folder), ec).lexically_normal());
    // Up from folder to the first that holds the file or whose answer is
    // known; every folder passed gets the same answer.
    fs::path current = PathFromUtf8(key);
    std::vector<std::string> visited;
    while (true) {
      auto known = m_pathOfFolder.find(Utf8FromPath(current));
      if (known != m_pathOfFolder.end()) {
        path = known->second;
        break;
      }
      visited.push_back(Utf8FromPath(current));
      const fs::path candidate = PathFromUtf8(JoinPath(Utf8FromPath(current), kConfigFileName));
      PathStatus status;
      int error = 0;
      if (StatPath(Utf8FromPath(candidate), true, &status, &error) && status.kind == PathKind::kFile) {
        const fs::path shown = fs::proximate(candidate, ec);
        path = Utf8FromPath(ec ? candidate : shown);
        break;
      }
      if (!current.has_relative_path()) break;  // the root
      current = current.parent_path();
    }
    for (const std::string& passed : visited) m_pathOfFolder[passed] = path;
  }
  if (path.empty()) return nullptr;
  auto loaded = m_loaded.find(path);
  if (loaded == m_loaded.end()) {
    auto config = std::make_unique<Config>();
    ConfigError error;
    if (!LoadConfig(path, config.get(), &error)) {
      m_errors.push_back(error);
      config.reset();
    }
    loaded = m_loaded.emplace(path, std::move(config)).first;
  }
  return loaded->second.get();
}

void ExpandPaths(const std::vector<std::string>& paths, const WalkSettings& settings, CConfigSet& configs,
                 std::vector<InputFile>* files, WalkNotes* notes) {
  std::unordered_set<std::string> seen;
  CWalker walker(settings, configs, files, notes, &seen);
  for (const std::string& path : paths) {
    if (path == "-") {
      InputFile file;
      file.path = settings.stdinName.empty() ? kStdinName : settings.stdinName;
      file.isStdin = true;
      file.stdinNamed = !settings.stdinName.empty();
      file.config = configs.ForFolder(file.stdinNamed ? FolderOf(file.path) : ".");
      files->push_back(std::move(file));
      continue;
    }
    PathStatus status;
    int error = 0;
    InputFile file;
    file.path = path;
    if (!StatPath(path, true, &status, &error) || status.kind == PathKind::kMissing) {
      // A link in a loop of links is told as one, not as a file that is not there.
      const int why = status.kind == PathKind::kMissing && error == 0 ? (status.isLoop ? ELOOP : ENOENT) : error;
      AddUnreadable(path, ErrorText(why), files);
    } else if (status.kind == PathKind::kDirectory) {
      walker.Start(path);
    } else if (status.kind == PathKind::kFile) {
      file.config = configs.ForFolder(FolderOf(path));
      walker.Add(std::move(file));
    } else {
      // Perhaps a pipe (process substitution, /dev/stdin) or a terminal:
      // read once, as a stream, or refused when it is neither.
      file.isStream = true;
      file.config = configs.ForFolder(".");
      files->push_back(std::move(file));
    }
  }
  walker.NoteUnusedExcludes();
}

void ExpandPaths(const std::vector<std::string>& paths, std::vector<InputFile>* files) {
  CConfigSet none(false, std::string());
  WalkNotes notes;
  ExpandPaths(paths, WalkSettings(), none, files, &notes);
}

namespace {

template <class Bytes>
bool ReadStream(FILE* stream, Bytes& out, CString* error) {
  out.clear();
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0) {
    if (out.size() + got > kMaxInputBytes) {
      error->Format(kMsgCannotRead.text, CString::FromUtf8(strerror(EFBIG)));
      return false;
    }
    out.append(buffer, got);
  }
  if (ferror(stream)) {
    error->Format(kMsgCannotRead.text, CString::FromUtf8(strerror(errno)));
    return false;
  }
  return true;
}

}  // namespace

bool ReadWholeStream(FILE* stream, std::string& out, CString* error) { return ReadStream(stream, out, error); }
bool ReadWholeStream(FILE* stream, LargeBytes& out, CString* error) { return ReadStream(stream, out, error); }

namespace {

template <class Bytes>
bool ReadWhole(const std::string& path, Bytes& out, CString* error, bool stream) {
  auto fail = [&](int code) {
    error->Format(kMsgCannotRead.text, CString::FromUtf8(ErrorText(code)));
    return false;
  };
  CReadFile file;
  PathStatus status;
  int code = 0;
  if (!file.Open(path, &status, &code)) return fail(code);
  if (status.kind != PathKind::kFile && !(stream && status.isStream)) {
    error->Format(kMsgCannotRead.text, CString(kMsgNotAFileOrDir.text));
    return false;
  }
  if (status.size > kMaxInputBytes) return fail(EFBIG);
  // Sized by the file, grown if it grows while read.
  out.resize(static_cast<size_t>(status.size) + 1);
  size_t used = 0;
  while (true) {
    if (used > kMaxInputBytes) return fail(EFBIG);
    if (used == out.size()) out.resize(out.size() * 2 + 4096);
    const long long got = file.Read(&out[used], out.size() - used, &code);
    if (got < 0) return fail(code);
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  out.resize(used);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out, CString* error, bool stream) {
  return ReadWhole(path, out, error, stream);
}
bool ReadWholeFile(const std::string& path, LargeBytes& out, CString* error, bool stream) {
  return ReadWhole(path, out, error, stream);
}

std::string ShippedTable() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return std::string();
  const fs::path path = PathFromUtf8(folder) / PathFromUtf8(KQS_SHIPPED_TABLE_FROM_PROGRAM) / kTableFileName;
  return Utf8FromPath(path.lexically_normal());
}

std::string CTableFinder::ForFolder(const fs::path& dir) {
  std::error_code ec;
  fs::path current = fs::absolute(dir, ec).lexically_normal();
  PathStatus status;
  int error = 0;
  std::vector<std::string> visited;
  std::string found;
  while (true) {
    const std::string key = Utf8FromPath(current);
    auto known = m_found.find(key);
    if (known != m_found.end()) {
      found = known->second;
      break;
    }
    visited.push_back(key);
    const fs::path candidate = PathFromUtf8(JoinPath(Utf8FromPath(current), kTableFileName));
    if (StatPath(Utf8FromPath(candidate), true, &status, &error) && status.kind == PathKind::kFile) {
      found = Utf8FromPath(fs::proximate(candidate, ec));
      if (ec) found = Utf8FromPath(candidate);
      break;
    }
    if (!current.has_relative_path()) break;  // the root
    current = current.parent_path();
  }
  if (found.empty()) found = m_fromEnvironment;
  if (found.empty() && !m_shipped.empty() && StatPath(m_shipped, true, &status, &error) &&
      status.kind == PathKind::kFile)
    found = m_shipped;
  for (const std::string& key : visited) m_found[key] = found;
  return found;
}

}  // namespace kqscli
