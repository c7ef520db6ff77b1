// A preloaded library (LD_PRELOAD) that makes one file misbehave at the
// moment kqscheck opens or reads it, so that races of the real world happen
// every time:
//   KQS_FAULT_FILE  the file's name (its last path component)
//   KQS_FAULT       vanish: the file is removed just before it is opened;
//                   fifo:   it is replaced by a FIFO without a writer just
//                           before it is opened;
//                   shrink: it is cut to half its size at the first read;
//                   slow:   its open waits a second (a slow disk).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> g_shrinkFd{-1};
std::atomic<bool> g_done{false};
char g_path[4096];

bool IsTarget(const char* path) {
  const char* name = std::getenv("KQS_FAULT_FILE");
  if (!name || !path || g_done.load()) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash ? slash + 1 : path, name) == 0;
}

bool Fault(const char* kind) {
  const char* fault = std::getenv("KQS_FAULT");
  return fault && std::strcmp(fault, kind) == 0;
}

// Before the open of the target: vanish or become a FIFO.
void BeforeOpen(const char* path) {
  if (!IsTarget(path)) return;
  if (Fault("vanish")) {
    g_done = true;
    unlink(path);
  } else if (Fault("fifo")) {
    g_done = true;
    unlink(path);
    mkfifo(path, 0600);
  } else if (Fault("shrink")) {
    std::strncpy(g_path, path, sizeof g_path - 1);
  } else if (Fault("slow")) {
    g_done = true;
    sleep(1);
  }
}

void AfterOpen(const char* path, int fd) {
  if (fd >= 0 && IsTarget(path) && Fault("shrink")) g_shrinkFd = fd;
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  BeforeOpen(path);
  const int fd = Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
  AfterOpen(path, fd);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  BeforeOpen(path);
  const int fd = Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
  AfterOpen(path, fd);
  return fd;
}

ssize_t read(int fd, void* buffer, size_t count) {
  int expected = fd;
  if (fd >= 0 && g_shrinkFd.compare_exchange_strong(expected, -1)) {
    g_done = true;
    struct stat info;
    if (fstat(fd, &info) == 0) truncate(g_path, info.st_size / 2);
  }
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

}  // extern "C"
