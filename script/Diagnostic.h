// What checking one script file yields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/CString.h"

namespace kqscli {

// What a column counts, from 1 at the line's start: characters (a
// character outside the Basic Multilingual Plane counts once), the bytes of
// the line in UTF-8 (what vim's quickfix counts), or UTF-16 code units (what
// the Language Server Protocol and most editors' APIs count). A tab is one
// of each.
enum class ColumnUnit { kChar, kByte, kUtf16 };

// "char", "byte", "utf16".
inline const char* ColumnUnitName(ColumnUnit unit) {
  return unit == ColumnUnit::kByte ? "byte" : unit == ColumnUnit::kUtf16 ? "utf16" : "char";
}

inline bool ParseColumnUnit(std::string_view name, ColumnUnit* unit) {
  for (ColumnUnit u : {ColumnUnit::kChar, ColumnUnit::kByte, ColumnUnit::kUtf16}) {
    if (name == ColumnUnitName(u)) return *unit = u, true;
  }
  return false;
}

// One fault of a script: a structural fault of the file or a refused
// statement. Positions are those of the original file: line and column count
// from 1, the column in the run's ColumnUnit.
struct Diagnostic {
  size_t offset = 0;  // in UTF-16 units of the decoded text
  uint32_t line = 0;
  uint32_t column = 0;
  const char* rule = "";
  CString message;
  // Hints beside the message, which never changes: the signature of the
  // function an argument's fault is of, the table's name nearest to one it
  // lacks. Each stands at the diagnostic's place.
  std::vector<CString> notes;
  // A warning about a call names its called name, [nameStart, nameEnd) in
  // UTF-16 units of the decoded text, which an editor underlines; both 0
  // for a diagnostic about its whole statement or place.
  uint32_t nameStart = 0;
  uint32_t nameEnd = 0;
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
