// Placeholder until the function call check lands.
#include "checker/SyntaxChecker.h"

bool CSyntaxChecker::CheckFunctionCall(CString) { return false; }
int32_t SplitCallArguments(CString, CString*, int32_t) { return 0; }
bool IsPlainIdentifier(CString) { return false; }
bool CEleFilterCheck::Check(CString, CString*) { return false; }
