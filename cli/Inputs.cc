#include "cli/Inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "cli/Ignore.h"
#include "cli/Messages.h"

namespace fs = std::filesystem;

namespace kqscli {

const char kTableFileName[] = "kqs-functions.xml";
const char kTableVariable[] = "KQSCHECK_TABLE";
const char kStdinName[] = "<stdin>";

namespace {

bool IsScriptName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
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

// The .gitignore files of the folders from a walk's start down to the
// folder being listed, each with where its folder's path begins in the
// '/'-separated path from the start.
struct IgnoreLevel {
  CIgnoreRules rules;
  size_t start;
};

class CWalker {
 public:
  CWalker(const WalkSettings& settings, CConfigSet& configs, std::vector<InputFile>* files, WalkNotes* notes,
          std::unordered_set<std::string>* seen)
      : m_settings(settings), m_configs(configs), m_files(files), m_notes(notes), m_seen(seen) {}

  void Walk(const fs::path& dir, const std::string& fromStart);
  // Adds a file unless its real path is in already.
  void Add(InputFile file);

 private:
  bool Ignored(const std::string& fromStart, const std::string& name, bool isDir) const;

  const WalkSettings& m_settings;
  CConfigSet& m_configs;
  std::vector<InputFile>* m_files;
  WalkNotes* m_notes;
  std::unordered_set<std::string>* m_seen;
  std::vector<IgnoreLevel> m_ignores;
};

void CWalker::Add(InputFile file) {
  std::error_code ec;
  const fs::path real = fs::canonical(file.path, ec);
  if (!m_seen->insert(ec ? file.path : real.string()).second) return;
  m_files->push_back(std::move(file));
}

// The deepest .gitignore with a verdict decides.
bool CWalker::Ignored(const std::string& fromStart, const std::string& name, bool isDir) const {
  for (size_t i = m_ignores.size(); i-- > 0;) {
    const IgnoreLevel& level = m_ignores[i];
    const IgnoreVerdict verdict = level.rules.Match(fromStart.substr(level.start), name, isDir);
    if (verdict != IgnoreVerdict::kNone) return verdict == IgnoreVerdict::kIgnored;
  }
  return false;
}

// Lists dir (fromStart: its path from the walk's start, "" or ending in
// '/'), then goes down into its folders, all in name order.
void CWalker::Walk(const fs::path& dir, const std::string& fromStart) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return AddUnreadable(dir.string(), ec.message(), m_files);
  std::error_code noFile;
  const bool hasIgnoreFile = m_settings.honourIgnoreFiles && fs::is_regular_file(dir / ".gitignore", noFile);
  if (hasIgnoreFile) {
    std::string text;
    CString why;
    IgnoreLevel level{CIgnoreRules(), fromStart.size()};
    if (ReadWholeFile((dir / ".gitignore").string(), text, &why)) level.rules.Parse(text);
    m_ignores.push_back(std::move(level));
  }
  const Config* config = m_configs.ForFolder(dir.string());
  struct Entry {
    fs::path path;
    std::string name;
    bool isDir;
  };
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    const bool isLink = entry.is_symlink(e2);
    if (isLink && !fs::exists(entry.status(e2))) {
      m_notes->danglingLinks.push_back(entry.path().string());
      continue;
    }
    const bool isDir = entry.is_directory(e2);
    if (isDir && (isLink || name[0] == '.' || name == "node_modules")) continue;
    if (Ignored(fromStart + name, name, isDir)) continue;
    if (config) {
      const std::string relative = RelativeTo(config->folder, entry.path().string());
      if (isDir ? config->Prunes(relative) : !config->Takes(relative)) continue;
    } else if (!isDir && !IsScriptName(name)) {
      continue;
    }
    entries.push_back({entry.path(), name, isDir});
  }
  if (ec) AddUnreadable(dir.string(), ec.message(), m_files);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  for (const Entry& entry : entries) {
    if (entry.isDir) {
      Walk(entry.path, fromStart + entry.name + "/");
    } else {
      InputFile file;
      file.path = entry.path.string();
      file.config = config;
      Add(std::move(file));
    }
  }
  if (hasIgnoreFile) m_ignores.pop_back();
}

std::string FolderOf(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

const Config* CConfigSet::ForFolder(const std::string& folder) {
  if (!m_enabled) return nullptr;
  std::string path = m_forced;
  if (path.empty()) {
    std::error_code ec;
    const std::string key = fs::absolute(fs::path(folder), ec).lexically_normal().string();
    // Up from folder to the first that holds the file or whose answer is
    // known; every folder passed gets the same answer.
    fs::path current(key);
    std::vector<std::string> visited;
    while (true) {
      auto known = m_pathOfFolder.find(current.string());
      if (known != m_pathOfFolder.end()) {
        path = known->second;
        break;
      }
      visited.push_back(current.string());
      const fs::path candidate = current / kConfigFileName;
      if (fs::is_regular_file(candidate, ec)) {
        path = fs::proximate(candidate, ec).string();
        if (ec) path = candidate.string();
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
      file.path = kStdinName;
      file.isStdin = true;
      file.config = configs.ForFolder(".");
      files->push_back(std::move(file));
      continue;
    }
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    InputFile file;
    file.path = path;
    if (ec || !fs::exists(status)) {
      AddUnreadable(path, ec ? ec.message() : std::string(strerror(ENOENT)), files);
    } else if (fs::is_directory(status)) {
      walker.Walk(path, std::string());
    } else if (fs::is_regular_file(status)) {
      file.config = configs.ForFolder(FolderOf(path));
      walker.Add(std::move(file));
    } else if (fs::is_fifo(status) || fs::is_character_file(status)) {
      // A pipe (process substitution, /dev/stdin) is read once, as a stream.
      file.isStream = true;
      file.config = configs.ForFolder(".");
      files->push_back(std::move(file));
    } else {
      file.unreadable = true;
      file.error.Format(kMsgCannotRead.text, CString(kMsgNotAFileOrDir.text));
      files->push_back(std::move(file));
    }
  }
}

bool ReadWholeStream(FILE* stream, std::string& out, CString* error) {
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

namespace {

template <class Bytes>
bool ReadWhole(const std::string& path, Bytes& out, CString* error, bool stream) {
  auto fail = [&](int code) {
    error->Format(kMsgCannotRead.text, CString::FromUtf8(strerror(code)));
    return false;
  };
  // Not blocking: a path that became a FIFO since it was listed must not
  // wait for a writer; the type test below refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int code = errno;
    close(fd);
    return fail(code);
  }
  // A device is read only when it is a terminal: /dev/zero would never end.
  if (stream && (S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && isatty(fd)))) {
    // Read until the writer closes it; a pipe no one writes to ends at once.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    info.st_size = 0;
  } else if (!S_ISREG(info.st_mode)) {
    close(fd);
    error->Format(kMsgCannotRead.text, CString(kMsgNotAFileOrDir.text));
    return false;
  }
  if (static_cast<unsigned long long>(info.st_size) > kMaxInputBytes) {
    close(fd);
    return fail(EFBIG);
  }
  // Sized by the file, grown if it grows while read.
  out.resize(static_cast<size_t>(info.st_size) + 1);
  size_t used = 0;
  while (true) {
    if (used > kMaxInputBytes) {
      close(fd);
      return fail(EFBIG);
    }
    if (used == out.size()) out.resize(out.size() * 2 + 4096);
    const ssize_t got = read(fd, &out[used], out.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      close(fd);
      return fail(code);
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  close(fd);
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

std::string CTableFinder::ForFolder(const fs::path& dir) {
  std::error_code ec;
  fs::path current = fs::absolute(dir, ec).lexically_normal();
  std::vector<std::string> visited;
  std::string found;
  while (true) {
    const std::string key = current.string();
    auto known = m_found.find(key);
    if (known != m_found.end()) {
      found = known->second;
      break;
    }
    visited.push_back(key);
    const fs::path candidate = current / kTableFileName;
    if (fs::is_regular_file(candidate, ec)) {
      found = fs::proximate(candidate, ec).string();
      if (ec) found = candidate.string();
      break;
    }
    if (!current.has_relative_path()) break;  // the root
    current = current.parent_path();
  }
  if (found.empty()) found = m_fromEnvironment;
  for (const std::string& key : visited) m_found[key] = found;
  return found;
}

}  // namespace kqscli
