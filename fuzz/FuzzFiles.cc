/*
 * Reads the whole file into memory, parses it with LoadTable and returns a heap-allocated table
 * that is never freed here; a failed read or parse ends the process.
 */
#include "fuzz/FuzzFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kqsfuzz {

const kqscli::FunctionTable* LoadTableFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto* table = new kqscli::FunctionTable;
  kqscli::TableFault fault;
  // A file that cannot be opened leaves in failed, so LoadTable is not called.
  if (!in || !kqscli::LoadTable(bytes.str(), table, &fault)) {
    std::fprintf(stderr, "%s:%d: cannot load the fuzz target's table: %s\n", path, fault.line,
                 fault.message.ToUtf8().c_str());
    std::abort();
  }
  return table;
}

}  // namespace kqsfuzz
