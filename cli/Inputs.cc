/*
 * Turns the command-line paths into one flat list of inputs, reads an input whole into memory, and
 * finds the function table for a folder. A path that cannot be used does not stop the expansion:
 * it becomes an entry marked unreadable that carries its message, in the place where its files
 * would have stood. Reading reports failure by its return value and a message instead. Only the
 * table search keeps state between calls, a map from folder to answer.
 */
#include "cli/Inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/FileSystem.h"
#include "cli/Messages.h"

namespace fs = std::filesystem;

namespace kqscli {

const char kTableFileName[] = "kqs-functions.xml";
const char kTableVariable[] = "KQSCHECK_TABLE";
const char kStdinName[] = "<stdin>";

namespace {

// The last dot decides, and case is folded for ASCII letters only, whatever the locale: "a.KQS"
// passes, "a.kqs.bak" does not, and neither does a bare ".kqs", whose dot is at 0.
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
// that the same tree is named alike on every system.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
#ifdef _WIN32
  if (dir.back() == '\\' || dir.back() == ':') return dir + name;
#endif
  return dir + "/" + name;
}

// Depth first. A listing that breaks off midway still yields the entries it got, after an
// unreadable entry for the folder itself.
void Walk(const std::string& dir, std::vector<InputFile>* files) {
  std::vector<DirEntry> listed;
  int error = 0;
  const bool complete = ListDirectory(dir, &listed, &error);
  if (!complete && listed.empty()) return AddUnreadable(dir, ErrorText(error), files);
  struct Entry {
    std::string name;
    bool isDir;
  };
  std::vector<Entry> entries;
  for (DirEntry& entry : listed) {
    // A link to a directory matches neither branch, even when named "x.kqs", so a link cycle
    // cannot make the recursion endless.
    if (entry.kind == PathKind::kDirectory && !entry.isLink) {
      entries.push_back({std::move(entry.name), true});
    } else if (entry.kind != PathKind::kDirectory && IsScriptName(entry.name)) {
      entries.push_back({std::move(entry.name), false});
    }
  }
  if (!complete) AddUnreadable(dir, ErrorText(error), files);
  // In name order, by the bytes of the names: the same on every system.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // Sorting is per folder, not by full path: folder "a" is walked before file "a.kqs", though
  // "a/b.kqs" as a whole string would sort after it.
  for (const Entry& entry : entries) {
    if (entry.isDir) {
      Walk(JoinPath(dir, entry.name), files);
    } else {
      InputFile file;
      file.path = JoinPath(dir, entry.name);
      files->push_back(std::move(file));
    }
  }
}

}  // namespace

void ExpandPaths(const std::vector<std::string>& paths, std::vector<InputFile>* files) {
  for (const std::string& path : paths) {
    if (path == "-") {
      InputFile file;
      file.path = kStdinName;
      file.isStdin = true;
      files->push_back(std::move(file));
      continue;
    }
    PathStatus status;
    int error = 0;
    if (!StatPath(path, true, &status, &error) || status.kind == PathKind::kMissing) {
      // When no error code came with a missing path, ENOENT supplies the message's reason.
      AddUnreadable(path, ErrorText(status.kind == PathKind::kMissing && error == 0 ? ENOENT : error), files);
    } else if (status.kind == PathKind::kDirectory) {
      Walk(path, files);
    } else if (status.kind == PathKind::kFile) {
      InputFile file;
      file.path = path;
      files->push_back(std::move(file));
    } else {
      InputFile file;
      file.path = path;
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
    // Tested before appending, so out never grows past the limit.
    if (out.size() + got > kMaxInputBytes) {
      error->Format(kMsgCannotRead.text, CString::FromUtf8(strerror(EFBIG)));
      return false;
    }
    out.append(buffer, got);
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart. On failure out
  // keeps what was read so far.
  if (ferror(stream)) {
    error->Format(kMsgCannotRead.text, CString::FromUtf8(strerror(errno)));
    return false;
  }
  return true;
}

namespace {

template <class Bytes>
bool ReadWhole(const std::string& path, Bytes& out, CString* error) {
  auto fail = [&](int code) {
    error->Format(kMsgCannotRead.text, CString::FromUtf8(ErrorText(code)));
    return false;
  };
  CReadFile file;
  PathStatus status;
  int code = 0;
  if (!file.Open(path, &status, &code)) return fail(code);
  if (status.kind != PathKind::kFile) {
    error->Format(kMsgCannotRead.text, CString(kMsgNotAFileOrDir.text));
    return false;
  }
  if (status.size > kMaxInputBytes) return fail(EFBIG);
  // Sized by the file, grown if it grows while read.
  out.resize(static_cast<size_t>(status.size) + 1);
  size_t used = 0;
  while (true) {
    // The size was tested above, but the file may have grown since, so the bytes actually read are
    // tested too.
    if (used > kMaxInputBytes) return fail(EFBIG);
    // The spare byte spares a regrowth: a 10-byte file gets 11, the first read may fill 10, and
    // the next still has room to return 0. Room must never be 0 here, or a read of nothing would
    // look like the end.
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

bool ReadWholeFile(const std::string& path, std::string& out, CString* error) { return ReadWhole(path, out, error); }
bool ReadWholeFile(const std::string& path, LargeBytes& out, CString* error) { return ReadWhole(path, out, error); }

// Climbs from dir to the root, stopping at a folder already answered or one holding the table.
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
    const fs::path candidate = current / kTableFileName;
    if (StatPath(Utf8FromPath(candidate), true, &status, &error) && status.kind == PathKind::kFile) {
      found = Utf8FromPath(fs::proximate(candidate, ec));
      if (ec) found = Utf8FromPath(candidate);
      break;
    }
    if (!current.has_relative_path()) break;  // the root
    current = current.parent_path();
  }
  if (found.empty()) found = m_fromEnvironment;
  // Every folder passed gets the answer, an empty one included. With the table in /p, a search
  // from /p/a/b also settles /p/a and /p, so one from /p/a/c looks only in its own folder.
  for (const std::string& key : visited) m_found[key] = found;
  return found;
}

}  // namespace kqscli
