// The system services on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "workspace/FileSystem.h"

namespace kqscli {

namespace {

PathKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::kFile;
  if (S_ISDIR(mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

}  // namespace

bool StatPath(const std::string& path, bool followLinks, PathStatus* status, int* error) {
  *status = PathStatus();
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    *error = errno;
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    status->isLink = true;
    status->kind = PathKind::kOther;
    if (!followLinks) return true;
    if (stat(path.c_str(), &info) != 0) {
      // A dangling link (or a loop of them) is a link to nothing.
      if (errno == ENOENT || errno == ELOOP) {
        status->kind = PathKind::kMissing;
        return true;
      }
      *error = errno;
      return false;
    }
  }
  status->kind = KindOf(info.st_mode);
  status->size = static_cast<unsigned long long>(info.st_size);
  return true;
}

bool ListDirectory(const std::string& path, std::vector<DirEntry>* entries, int* error) {
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    *error = errno;
    return false;
  }
  const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  while (true) {
    errno = 0;
    const dirent* item = readdir(dir);
    if (!item) break;
    if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = item->d_name;
    switch (item->d_type) {
      case DT_REG:
        entry.kind = PathKind::kFile;
        break;
      case DT_DIR:
        entry.kind = PathKind::kDirectory;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // The kind of what a link points to, or of an entry the folder's
        // file system does not type.
        PathStatus status;
        int ignored = 0;
        if (StatPath(prefix + entry.name, true, &status, &ignored)) {
          entry.kind = status.kind;
          entry.isLink = status.isLink;
        } else {
          entry.kind = PathKind::kMissing;
          entry.isLink = item->d_type == DT_LNK;
        }
        break;
      }
      default:
        entry.kind = PathKind::kOther;
        break;
    }
    entries->push_back(std::move(entry));
  }
  const int code = errno;
  closedir(dir);
  if (code != 0) {
    *error = code;
    return false;
  }
  return true;
}

bool CReadFile::Open(const std::string& path, PathStatus* status, int* error) {
  Close();
  *status = PathStatus();
  // Not blocking: a path that became a FIFO since it was listed must not
  // wait for a writer.
  m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (m_fd < 0) {
    *error = errno;
    return false;
  }
  struct stat info;
  if (fstat(m_fd, &info) != 0) {
    *error = errno;
    Close();
    return false;
  }
  status->kind = KindOf(info.st_mode);
  status->size = static_cast<unsigned long long>(info.st_size);
  // A pipe, or a terminal (not /dev/zero, which never ends), is read as a
  // stream: waiting for its writer now.
  if (S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && isatty(m_fd))) {
    status->isStream = true;
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
  }
  return true;
}

long long CReadFile::Read(void* buffer, size_t size, int* error) {
  while (true) {
    const ssize_t got = read(m_fd, buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    *error = errno;
    return -1;
  }
}

void CReadFile::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

void PrepareStandardStreams() {}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool GetEnvironment(const char* name, std::string* value) {
  const char* text = getenv(name);
  if (!text) return false;
  *value = text;
  return true;
}

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

bool WriteText(FILE* stream, std::string_view text) {
  return text.empty() || fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool FlushText(FILE* stream) { return fflush(stream) == 0; }

std::string ErrorText(int error) { return strerror(error); }

}  // namespace kqscli
