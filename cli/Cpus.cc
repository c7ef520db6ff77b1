#include "cli/Cpus.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kqscli {

namespace {

const char kCgroupRoot[] = "/sys/fs/cgroup";

#ifdef __linux__
// A file of the kernel's (whose size is told as 0), read up to 64 KiB.
bool ReadSmallFile(const std::string& path, std::string* content) {
  FILE* file = fopen(path.c_str(), "rbe");
  if (!file) return false;
  char buffer[65536];
  const size_t got = fread(buffer, 1, sizeof buffer, file);
  const bool ok = !ferror(file);
  fclose(file);
  content->assign(buffer, got);
  return ok;
}
#endif

// A whole number at the start of text, after blanks; false when there is
// none or it is out of range.
bool ReadNumber(const std::string& text, size_t* at, long long* value) {
  size_t i = *at;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  const size_t start = i;
  if (i < text.size() && text[i] == '-') ++i;
  long long n = 0;
  const size_t digits = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n > (1LL << 50)) return false;
    n = n * 10 + (text[i] - '0');
  }
  if (i == digits) return false;
  *value = text[start] == '-' ? -n : n;
  *at = i;
  return true;
}

// CPUs a quota of quota per period allows, rounded up; 0 for none.
unsigned Allowed(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long cpus = (quota + period - 1) / period;
  return static_cast<unsigned>(std::min<long long>(cpus, 1 << 20));
}

// The limit of one cgroup v2 folder: its cpu.max.
unsigned LimitV2(const FileReader& read, const std::string& folder) {
  std::string text;
  if (!read(folder + "/cpu.max", &text)) return 0;
  size_t at = 0;
  long long quota = 0, period = 100000;
  if (!ReadNumber(text, &at, &quota)) return 0;  // "max": none
  ReadNumber(text, &at, &period);
  return Allowed(quota, period);
}

// The limit of one cgroup v1 folder of the cpu controller.
unsigned LimitV1(const FileReader& read, const std::string& folder) {
  std::string quotaText, periodText;
  if (!read(folder + "/cpu.cfs_quota_us", &quotaText) || !read(folder + "/cpu.cfs_period_us", &periodText)) return 0;
  size_t at = 0, at2 = 0;
  long long quota = 0, period = 0;
  if (!ReadNumber(quotaText, &at, &quota) || !ReadNumber(periodText, &at2, &period)) return 0;
  return Allowed(quota, period);
}

// The smallest limit of folder mount + path and of each folder above it up
// to mount.
unsigned SmallestUp(const FileReader& read, const std::string& mount, std::string path, bool v2) {
  unsigned smallest = 0;
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string folder = path == "/" || path.empty() ? mount : mount + path;
    const unsigned limit = v2 ? LimitV2(read, folder) : LimitV1(read, folder);
    if (limit > 0 && (smallest == 0 || limit < smallest)) smallest = limit;
    const size_t slash = path.rfind('/');
    if (path.empty() || path == "/" || slash == std::string::npos) break;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return smallest;
}

}  // namespace

unsigned CgroupCpuLimit(const FileReader& read) {
  std::string cgroups;
  if (!read("/proc/self/cgroup", &cgroups)) return 0;
  unsigned smallest = 0;
  auto take = [&](unsigned limit) {
    if (limit > 0 && (smallest == 0 || limit < smallest)) smallest = limit;
  };
  // One line a hierarchy: "ID:CONTROLLERS:PATH"; cgroup v2's is "0::PATH".
  size_t start = 0;
  while (start < cgroups.size()) {
    size_t end = cgroups.find('\n', start);
    if (end == std::string::npos) end = cgroups.size();
    const std::string line = cgroups.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      take(SmallestUp(read, kCgroupRoot, path, true));
      continue;
    }
    bool cpu = false;
    for (size_t at = 0; at <= controllers.size();) {
      size_t comma = controllers.find(',', at);
      if (comma == std::string::npos) comma = controllers.size();
      cpu = cpu || controllers.compare(at, comma - at, "cpu") == 0;
      at = comma + 1;
    }
    if (!cpu) continue;
    // Mounted under its controllers' names ("cpu,cpuacct"), with "cpu" as
    // a link to it on most systems.
    take(SmallestUp(read, std::string(kCgroupRoot) + "/" + controllers, path, false));
    take(SmallestUp(read, std::string(kCgroupRoot) + "/cpu", path, false));
  }
  return smallest;
}

unsigned UsableCpus() {
  unsigned cpus = std::thread::hardware_concurrency();
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    cpus = count;
  }
#elif defined(__linux__)
  // A mask big enough for any machine's CPUs.
  for (size_t size = 1024; size <= (1u << 20); size *= 4) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    const bool got = sched_getaffinity(0, bytes, set) == 0;
    const unsigned count = got ? static_cast<unsigned>(CPU_COUNT_S(bytes, set)) : 0;
    CPU_FREE(set);
    if (got) {
      if (count > 0) cpus = count;
      break;
    }
  }
  // Memory short for reading the quota leaves it unknown: a run is never
  // lost for want of a limit on its threads.
  unsigned quota = 0;
  try {
    quota = CgroupCpuLimit([](const std::string& path, std::string* content) { return ReadSmallFile(path, content); });
  } catch (const std::bad_alloc&) {
    quota = 0;
  }
  if (quota > 0) cpus = std::min(cpus == 0 ? quota : cpus, quota);
#endif
  return std::max(1u, cpus);
}

}  // namespace kqscli
