#include "cli/Inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/Messages.h"

namespace fs = std::filesystem;

namespace kqscli {

const char kTableFileName[] = "kqs-functions.xml";
const char kTableVariable[] = "KQSCHECK_TABLE";
const char kStdinName[] = "<stdin>";

namespace {

bool IsScriptName(const fs::path& path) {
  std::string ext = path.extension().string();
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

void Walk(const fs::path& dir, std::vector<InputFile>* files) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return AddUnreadable(dir.string(), ec.message(), files);
  struct Entry {
    fs::path path;
    bool isDir;
  };
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    const fs::directory_entry& entry = *it;
    if (entry.is_directory(e2) && !entry.is_symlink(e2)) {
      entries.push_back({entry.path(), true});
    } else if (IsScriptName(entry.path())) {
      entries.push_back({entry.path(), false});
    }
  }
  if (ec) AddUnreadable(dir.string(), ec.message(), files);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  for (const Entry& entry : entries) {
    if (entry.isDir) {
      Walk(entry.path, files);
    } else {
      InputFile file;
      file.path = entry.path.string();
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
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      AddUnreadable(path, ec ? ec.message() : std::string(strerror(ENOENT)), files);
    } else if (fs::is_directory(status)) {
      Walk(path, files);
    } else if (fs::is_regular_file(status)) {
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
bool ReadWhole(const std::string& path, Bytes& out, CString* error) {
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
  if (!S_ISREG(info.st_mode)) {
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

bool ReadWholeFile(const std::string& path, std::string& out, CString* error) { return ReadWhole(path, out, error); }
bool ReadWholeFile(const std::string& path, LargeBytes& out, CString* error) { return ReadWhole(path, out, error); }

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
