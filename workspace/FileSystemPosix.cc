// The system services on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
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

// What a path is now, as a text that changes when the file is replaced,
// created or written: "" for nothing there.
std::string FileIdentity(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::string();
  char text[128];
  snprintf(text, sizeof text, "%llu:%llu:%lld.%09ld:%lld", static_cast<unsigned long long>(info.st_dev),
           static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_mtim.tv_sec),
           static_cast<long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_size));
  return text;
}

// The fresh file of a CReplacingFile, removed when a signal ends the run
// before it took its target's name. One at a time: a second one open at
// once would not be removed.
char g_removeOnSignal[4096];
volatile sig_atomic_t g_armed = 0;
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void RemoveOnSignal(int signal) {
  if (g_armed) unlink(g_removeOnSignal);
  g_armed = 0;
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Arms the removal of the file named by the template name, which
// mkostemp then fills in where the signal handler reads it, so that no
// moment passes with the file made and not armed. Answers that buffer,
// or null for a name too long for it. A signal the program ignores stays
// ignored.
char* ArmRemoval(const std::string& name) {
  if (name.size() >= sizeof g_removeOnSignal) return nullptr;
  memcpy(g_removeOnSignal, name.c_str(), name.size() + 1);
  g_armed = 1;
  for (int signal : kEndingSignals) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = RemoveOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  return g_removeOnSignal;
}

void DisarmRemoval() { g_armed = 0; }

// The folder of path, for its entry to be flushed: "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool CReplacingFile::Open(const std::string& target, int* error) {
  Abandon();
  m_target = target;
  m_before = FileIdentity(target);
  std::string name = target + ".tmp.XXXXXX";
  char* armed = ArmRemoval(name);
  m_fd = mkostemp(armed ? armed : &name[0], O_CLOEXEC);
  if (m_fd < 0) {
    *error = errno;
    DisarmRemoval();
    return false;
  }
  m_temp = armed ? std::string(armed) : name;
  // mkstemp makes the file for its owner alone; the baseline is a file like
  // any other the user makes.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(m_fd, 0666 & ~mask);
  return true;
}

bool CReplacingFile::Write(std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(m_fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

bool CReplacingFile::Commit(bool* lostRace, int* error) {
  *lostRace = false;
  if (fsync(m_fd) != 0 || close(m_fd) != 0) {
    *error = errno;
    m_fd = -1;
    Abandon();
    return false;
  }
  m_fd = -1;
  if (FileIdentity(m_target) != m_before) {
    *lostRace = true;
    Abandon();
    return false;
  }
  if (rename(m_temp.c_str(), m_target.c_str()) != 0) {
    *error = errno;
    Abandon();
    return false;
  }
  DisarmRemoval();
  m_temp.clear();
  // The rename itself made lasting: the folder's entries flushed too.
  const int folder = open(FolderOf(m_target).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

void CReplacingFile::Abandon() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (m_temp.empty()) return;
  unlink(m_temp.c_str());
  DisarmRemoval();
  m_temp.clear();
}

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
        status->isLoop = errno == ELOOP;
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
          entry.isLoop = status.isLoop;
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

std::string ProgramFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return std::string();
  return FolderOf(std::string(path, static_cast<size_t>(length)));
}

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
