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

// The table as the checkers read it: every worker's checker shares this one,
// read only, instead of a copy of its own.
struct FunctionTable : CCheckerTables {
  // Has checker look names up in this table, which must outlive its checks.
  void FillChecker(CSyntaxChecker& checker) const { checker.ShareTables(this); }
};

struct TableFault {
  int line = 0;  // 0 when the fault has no line (an empty document)
  CString message;
};

// Reads a table from the bytes of an XML document. On failure table is left
// empty and fault tells why.
bool LoadTable(std::string_view bytes, FunctionTable* table, TableFault* fault);

}  // namespace kqscli
