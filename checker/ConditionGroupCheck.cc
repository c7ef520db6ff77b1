// Placeholder until the condition group check lands.
#include "checker/SyntaxChecker.h"

bool CSyntaxChecker::CheckConditionGroup(CString) { return false; }
bool CSyntaxChecker::CheckConditionBranch(CString, int32_t*) { return false; }
int32_t SplitConditionBranches(CString, CString*, int32_t) { return 0; }
