// Reads the function table file: the system functions that scripts may call
// and the keyword set, as an XML document.
//
//   <kqs>
//     <setkeywordlist>
//       <keyword name="TRUE"/>
//     </setkeywordlist>
//     <ext name="round" paramcount="1" returnvalue="return_float">
//       <param mode="ParamElement" nodetype="e_const_integer|e_const_float"/>
//     </ext>
//   </kqs>
//
// A table is taken whole or not at all: the first fault refuses it, with the
// line it stands on. The document's own declaration names its encoding
// (UTF-8 when none, GBK and GB18030 too; a byte order mark tells UTF-8 or
// UTF-16). The format needs no entities, so a table that declares one is
// refused and a reference only ever stands for one character. Any document
// is read or refused in time and memory that grow with its size alone.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "checker/SyntaxChecker.h"
#include "common/CString.h"

namespace kqscli {

struct FunctionTable {
  std::unordered_map<CString, FunctionDef> functions;
  std::unordered_map<CString, int> keywords;

  // Puts the table into a checker, replacing the checker's own. The checker
  // gets strings of its own, not shared with the table: checkers on other
  // threads copy and compare the names all the time, and a shared reference
  // count would have every core wait on the others' writes.
  void FillChecker(CSyntaxChecker& checker) const;
};

struct TableFault {
  int line = 0;  // 0 when the fault has no line (an empty document)
  CString message;
};

// Reads a table from the bytes of an XML document. On failure table is left
// empty and fault tells why.
bool LoadTable(std::string_view bytes, FunctionTable* table, TableFault* fault);

}  // namespace kqscli
