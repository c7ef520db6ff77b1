// The system services on Windows, through the wide-character API: paths
// are UTF-8 inside the program and UTF-16 towards the system.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format off
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "workspace/FileSystem.h"

namespace kqscli {

namespace {

std::wstring Wide(std::string_view text) {
  std::wstring out;
  if (text.empty()) return out;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Narrow(const wchar_t* text, size_t length) {
  std::string out;
  if (length == 0) return out;
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
  return out;
}

// A path as the wide-character API takes it. One too long for the classic
// limit of 260 characters is made absolute and given the "\\?\" prefix,
// with which the system takes paths of up to 32,767 characters.
std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Wide(path);
  if (wide.size() < MAX_PATH - 12 || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The errno value of a system error, for messages that read as on POSIX.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// Symbolic links and junctions are links; other reparse points (files kept
// by a cloud store, deduplicated files) are the files they stand for.
bool IsLinkTag(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

DWORD ReparseTag(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  return data.dwReserved0;
}

HANDLE OpenForReading(const std::wstring& path) {
  // Backup semantics let a folder be opened, so that it is told as one.
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// The status of what an open handle refers to.
bool StatusOf(HANDLE handle, PathStatus* status, int* error) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_UNKNOWN:
      if (GetLastError() != NO_ERROR) {
        *error = ErrnoOf(GetLastError());
        return false;
      }
      status->kind = PathKind::kOther;
      return true;
    default:  // a pipe, a console, a device
      status->kind = PathKind::kOther;
      return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    *error = ErrnoOf(GetLastError());
    return false;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status->kind = PathKind::kDirectory;
  } else {
    status->kind = PathKind::kFile;
    status->size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  return true;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\' || dir.back() == ':') return dir + name;
  return dir + "/" + name;
}

// What a path is now, as a text that changes when the file is replaced,
// created or written: "" for nothing there.
std::string FileIdentity(const std::string& path) {
  HANDLE handle = OpenForReading(SystemPath(path));
  if (handle == INVALID_HANDLE_VALUE) return std::string();
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!known) return std::string();
  char text[128];
  snprintf(text, sizeof text, "%lx:%lx.%lx:%lx.%lx:%lx.%lx", info.dwVolumeSerialNumber, info.nFileIndexHigh,
           info.nFileIndexLow, info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime,
           info.nFileSizeHigh, info.nFileSizeLow);
  return text;
}

// Whether the system deletes the file of handle when its last handle is
// closed, however the program ends.
bool DeleteOnClose(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = remove;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

bool StatPath(const std::string& path, bool followLinks, PathStatus* status, int* error) {
  *status = PathStatus();
  const std::wstring wide = SystemPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    *error = path.empty() ? ENOENT : ErrnoOf(GetLastError());
    return false;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(data.dwFileAttributes, ReparseTag(wide))) {
    status->isLink = true;
    status->kind = PathKind::kOther;
    if (!followLinks) return true;
    HANDLE handle = OpenForReading(wide);
    if (handle == INVALID_HANDLE_VALUE) {
      const int code = ErrnoOf(GetLastError());
      // A dangling link (or a loop of them) is a link to nothing.
      if (code == ENOENT || code == ELOOP) {
        status->kind = PathKind::kMissing;
        return true;
      }
      *error = code;
      return false;
    }
    const bool known = StatusOf(handle, status, error);
    CloseHandle(handle);
    return known;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status->kind = PathKind::kDirectory;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    status->kind = PathKind::kOther;
  } else {
    status->kind = PathKind::kFile;
    status->size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return true;
}

bool ListDirectory(const std::string& path, std::vector<DirEntry>* entries, int* error) {
  PathStatus self;
  if (!StatPath(path, true, &self, error)) return false;
  if (self.kind != PathKind::kDirectory) {
    *error = ENOTDIR;
    return false;
  }
  const std::wstring pattern = SystemPath(JoinPath(path, "*"));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // The root of a drive has no "." or "..": nothing found there is empty.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    *error = ErrnoOf(GetLastError());
    return false;
  }
  do {
    const wchar_t* name = data.cFileName;
    if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) continue;
    DirEntry entry;
    entry.name = Narrow(name, wcslen(name));
    if (IsLinkTag(data.dwFileAttributes, data.dwReserved0)) {
      PathStatus status;
      int ignored = 0;
      entry.isLink = true;
      entry.kind = StatPath(JoinPath(path, entry.name), true, &status, &ignored) ? status.kind : PathKind::kMissing;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.kind = PathKind::kDirectory;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
      entry.kind = PathKind::kOther;
    } else {
      entry.kind = PathKind::kFile;
    }
    entries->push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  const DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) {
    *error = ErrnoOf(code);
    return false;
  }
  return true;
}

bool CReadFile::Open(const std::string& path, PathStatus* status, int* error) {
  Close();
  *status = PathStatus();
  HANDLE handle = path.empty() ? INVALID_HANDLE_VALUE : OpenForReading(SystemPath(path));
  if (handle == INVALID_HANDLE_VALUE) {
    *error = path.empty() ? ENOENT : ErrnoOf(GetLastError());
    return false;
  }
  m_handle = handle;
  if (!StatusOf(handle, status, error)) {
    Close();
    return false;
  }
  // A pipe, or a console (not the NUL device), is read as a stream.
  DWORD mode = 0;
  const DWORD type = GetFileType(handle);
  status->isStream = type == FILE_TYPE_PIPE || (type == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode));
  return true;
}

long long CReadFile::Read(void* buffer, size_t size, int* error) {
  const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(m_handle), buffer, ask, &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    *error = ErrnoOf(code);
    return -1;
  }
  return got;
}

void CReadFile::Close() {
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(m_handle));
  m_handle = INVALID_HANDLE_VALUE;
}

void PrepareStandardStreams() {
  // Standard streams carry bytes: no line-end translation, no end at ^Z,
  // so that reports and scripts read from standard input are as on POSIX.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Colour escapes are understood by consoles that are asked to.
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE console = GetStdHandle(which);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode)) SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return std::string();
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : Narrow(path.c_str(), slash);
}

bool GetEnvironment(const char* name, std::string* value) {
  const std::wstring key = Wide(name);
  std::wstring text(256, L'\0');
  while (true) {
    SetLastError(NO_ERROR);
    const DWORD n = GetEnvironmentVariableW(key.c_str(), &text[0], static_cast<DWORD>(text.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      value->clear();
      return true;
    }
    if (n < text.size()) {
      *value = Narrow(text.data(), n);
      return true;
    }
    text.resize(n);
  }
}

namespace {

HANDLE ConsoleOf(FILE* stream) {
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1) return INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) ? reinterpret_cast<HANDLE>(handle)
                                                                 : INVALID_HANDLE_VALUE;
}

}  // namespace

// A console that takes the escapes of colours and of the progress line
// (Windows 10 and later).
// After a write or flush that failed: false, with errno set as on POSIX.
// The C library says EINVAL for a pipe whose reader has gone; the system's
// error tells it.
bool FailedWrite() {
  const DWORD code = GetLastError();
  if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) errno = EPIPE;
  return false;
}

bool IsTerminal(FILE* stream) {
  HANDLE console = ConsoleOf(stream);
  DWORD mode = 0;
  return console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool WriteText(FILE* stream, std::string_view text) {
  if (text.empty()) return true;
  HANDLE console = ConsoleOf(stream);
  if (console == INVALID_HANDLE_VALUE)
    return fwrite(text.data(), 1, text.size(), stream) == text.size() || FailedWrite();
  // Whatever the stream holds goes first, so that the order stays.
  fflush(stream);
  const std::wstring wide = Wide(text);
  size_t done = 0;
  while (done < wide.size()) {
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 1 << 14));
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + done, ask, &written, nullptr) || written == 0) {
      errno = EIO;
      return false;
    }
    done += written;
  }
  return true;
}

bool FlushText(FILE* stream) { return fflush(stream) == 0 || FailedWrite(); }

std::string ErrorText(int error) { return strerror(error); }

}  // namespace kqscli

namespace kqscli {

bool CReplacingFile::Open(const std::string& target, int* error) {
  Abandon();
  m_target = target;
  m_before = FileIdentity(target);
  // A name no other run takes: the process, the time and a counter, and
  // created only if it does not exist yet.
  static volatile LONG counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    snprintf(suffix, sizeof suffix, ".tmp.%lx.%llx.%lx", GetCurrentProcessId(),
             static_cast<unsigned long long>(GetTickCount64()), InterlockedIncrement(&counter));
    const std::string name = target + suffix;
    HANDLE handle = CreateFileW(SystemPath(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      *error = ErrnoOf(code);
      return false;
    }
    m_handle = handle;
    m_temp = name;
    // Until it takes its name, the file goes with its handle, also when
    // the program is ended.
    m_deleteOnClose = DeleteOnClose(handle, true);
    return true;
  }
  *error = EEXIST;
  return false;
}

bool CReplacingFile::Write(std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const DWORD ask = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!WriteFile(static_cast<HANDLE>(m_handle), bytes.data(), ask, &wrote, nullptr)) {
      *error = ErrnoOf(GetLastError());
      return false;
    }
    bytes.remove_prefix(wrote);
  }
  return true;
}

bool CReplacingFile::Commit(bool* lostRace, int* error) {
  *lostRace = false;
  HANDLE handle = static_cast<HANDLE>(m_handle);
  if (!FlushFileBuffers(handle)) {
    *error = ErrnoOf(GetLastError());
    Abandon();
    return false;
  }
  if (FileIdentity(m_target) != m_before) {
    *lostRace = true;
    Abandon();
    return false;
  }
  if (m_deleteOnClose && !DeleteOnClose(handle, false)) {
    *error = ErrnoOf(GetLastError());
    Abandon();
    return false;
  }
  CloseHandle(handle);
  m_handle = INVALID_HANDLE_VALUE;
  // A target that another process has open (another run examining or
  // replacing it) cannot be replaced for that moment: tried again for up to
  // a second, unless another run has replaced it by then.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(SystemPath(m_temp).c_str(), SystemPath(m_target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      break;
    const DWORD code = GetLastError();
    const bool busy = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (busy && FileIdentity(m_target) != m_before) {
      *lostRace = true;
      Abandon();
      return false;
    }
    if (!busy || attempt == 100) {
      *error = ErrnoOf(code);
      Abandon();
      return false;
    }
    Sleep(10);
  }
  m_temp.clear();
  return true;
}

void CReplacingFile::Abandon() {
  if (m_handle != INVALID_HANDLE_VALUE) {
    DeleteOnClose(static_cast<HANDLE>(m_handle), true);
    CloseHandle(static_cast<HANDLE>(m_handle));
  }
  m_handle = INVALID_HANDLE_VALUE;
  if (m_temp.empty()) return;
  DeleteFileW(SystemPath(m_temp).c_str());
  m_temp.clear();
}

}  // namespace kqscli
