// What checking one script file yields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/CString.h"

namespace kqscli {

// One fault of a script: a structural fault of the file or a refused
// statement. Positions are those of the original file: line and column count
// from 1, the column in characters (a character outside the Basic
// Multilingual Plane counts once).
struct Diagnostic {
  size_t offset = 0;  // in UTF-16 units of the decoded text
  uint32_t line = 0;
  uint32_t column = 0;
  const char* rule = "";
  CString message;
};

// Why a file could not be checked at all: unreadable, undecodable, or no
// usable function table. line and column are 0 when no position applies.
struct InputError {
  CString message;
  uint32_t line = 0;
  uint32_t column = 0;
  bool hasByteOffset = false;
  size_t byteOffset = 0;
};

}  // namespace kqscli
