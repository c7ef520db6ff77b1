// The fixed function table and keyword set of the checker fuzz target: a
// small but realistic system-function table that reaches every parameter
// mode, every node type and both sides of the condition return-type rule.
#pragma once

#include "checker/SyntaxChecker.h"

namespace kqsfuzz {

// Fills the tables of a fresh checker and names the script function being
// checked.
void FillTable(CSyntaxChecker& checker);

}  // namespace kqsfuzz
