// The few system services kqscheck uses, with every path and text as UTF-8:
// kinds of paths, folder listings, reading files, the program's arguments
// and environment, and writing to the terminal. One implementation for
// POSIX systems, one for Windows, where the wide-character API is used
// throughout so that any path works whatever the system's code page.
//
// Failures are told as errno values (ENOENT, EACCES, ...) on both systems, so
// that messages read the same everywhere.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kqscli {

enum class PathKind { kMissing, kFile, kDirectory, kOther };

struct PathStatus {
  PathKind kind = PathKind::kMissing;
  bool isLink = false;          // the path itself is a symbolic link (a reparse point on Windows)
  bool isLoop = false;          // kMissing: a link in a loop of links, not one to nothing
  unsigned long long size = 0;  // of a file
  bool isStream = false;        // a pipe or a terminal opened by CReadFile: read until it ends
};

// What path is. With followLinks, a link tells what it points to (kMissing
// for a dangling one) and isLink is set. False with *error set when the
// path cannot be examined; a path that does not exist is kMissing with
// ENOENT.
bool StatPath(const std::string& path, bool followLinks, PathStatus* status, int* error);

struct DirEntry {
  std::string name;                    // without the folder
  PathKind kind = PathKind::kMissing;  // of what a link points to
  bool isLink = false;
  bool isLoop = false;  // kMissing: a link in a loop of links
};

// The entries of a folder, without "." and "..", in no particular order.
bool ListDirectory(const std::string& path, std::vector<DirEntry>* entries, int* error);

// A file open for reading. Opening never waits (a FIFO is opened without
// waiting for a writer), and the status is that of what was opened.
class CReadFile {
 public:
  CReadFile() = default;
  ~CReadFile() { Close(); }
  CReadFile(const CReadFile&) = delete;
  CReadFile& operator=(const CReadFile&) = delete;

  bool Open(const std::string& path, PathStatus* status, int* error);
  // Reads up to size bytes; 0 at the end; -1 with *error on failure.
  long long Read(void* buffer, size_t size, int* error);
  void Close();

 private:
#ifdef _WIN32
  void* m_handle = reinterpret_cast<void*>(-1);
#else
  int m_fd = -1;
#endif
};

// A file that takes the place of its target only once it is whole: written
// under a fresh name of its own in the target's folder (so that two runs
// never share it), flushed to disk, then renamed onto the target. A file
// given up, a failure on the way, or a run ended by a signal (on Windows,
// by anything) leaves nothing behind.
class CReplacingFile {
 public:
  CReplacingFile() = default;
  ~CReplacingFile() { Abandon(); }
  CReplacingFile(const CReplacingFile&) = delete;
  CReplacingFile& operator=(const CReplacingFile&) = delete;

  // Creates the fresh file beside target and notes what target is now.
  bool Open(const std::string& target, int* error);
  bool Write(std::string_view bytes, int* error);
  // Flushes the file to disk and gives it the target's name. When the
  // target was replaced or created by someone else since Open, the other
  // one's file is kept: false with *lostRace set, and nothing left behind.
  bool Commit(bool* lostRace, int* error);
  // Removes the fresh file, if any.
  void Abandon();

 private:
  std::string m_target;
  std::string m_temp;
  std::string m_before;  // what the target was at Open (FileIdentity)
#ifdef _WIN32
  void* m_handle = reinterpret_cast<void*>(-1);
  bool m_deleteOnClose = false;  // the system deletes the file with its handle
#else
  int m_fd = -1;
#endif
};

// Sets the standard streams up as the program writes them: bytes as they
// are, and on Windows consoles that take colour escapes.
void PrepareStandardStreams();

// The program's arguments as UTF-8 (on Windows taken from the wide command
// line, since argv holds them in the system's code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The folder of the running program's file, as UTF-8; empty when the
// system does not tell.
std::string ProgramFolder();

// The environment variable name as UTF-8; false when it is not set.
bool GetEnvironment(const char* name, std::string* value);

// Whether the stream is an interactive terminal.
bool IsTerminal(FILE* stream);

// Writes UTF-8 text to stream: as characters to a Windows console, as the
// bytes themselves to anything else. False when not all could be written.
bool WriteText(FILE* stream, std::string_view text);
// Flushes stream; false when that fails. On both, errno tells why, as on
// POSIX (EPIPE for a pipe whose reader has gone).
bool FlushText(FILE* stream);

// The text of an errno value.
std::string ErrorText(int error);

// A UTF-8 path as a path of the standard library and back (whose narrow
// strings are in the system's code page on Windows), with "/" between its
// parts on every system.
inline std::filesystem::path PathFromUtf8(const std::string& path) { return std::filesystem::u8path(path); }
inline std::string Utf8FromPath(const std::filesystem::path& path) { return path.generic_u8string(); }

}  // namespace kqscli
