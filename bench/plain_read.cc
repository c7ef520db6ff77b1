// The floor under kqscheck's timings: one pass over the same files, reading
// each whole as kqscheck does and counting its bytes and line ends, and
// nothing else. Prints "files bytes lines".
//
//   plain_read DIR...
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const fs::path& path, std::string& buffer) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  buffer.clear();
  char chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) buffer.append(chunk, got);
  fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: plain_read DIR...\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (int a = 1; a < argc; ++a) {
    for (const auto& entry : fs::recursive_directory_iterator(argv[a])) {
      if (entry.is_regular_file() && entry.path().extension() == ".kqs") files.push_back(entry.path());
    }
  }
  std::string buffer;
  unsigned long long bytes = 0, lines = 0;
  for (const fs::path& path : files) {
    if (!ReadWhole(path, buffer)) {
      fprintf(stderr, "plain_read: cannot read %s\n", path.c_str());
      return 2;
    }
    bytes += buffer.size();
    const char* p = buffer.data();
    const char* end = p + buffer.size();
    while ((p = static_cast<const char*>(memchr(p, '\n', end - p))) != nullptr) ++lines, ++p;
  }
  printf("%zu %llu %llu\n", files.size(), bytes, lines);
  return 0;
}
