// Reading a fixed input file of a fuzz target (the example function table).
#pragma once

#include "script/TableLoader.h"

namespace kqsfuzz {

// Loads a table file that must load; aborts with a message otherwise.
const kqscli::FunctionTable* LoadTableFile(const char* path);

}  // namespace kqsfuzz
