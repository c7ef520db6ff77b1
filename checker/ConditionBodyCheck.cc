// Placeholder until the condition body check lands.
#include "checker/SyntaxChecker.h"

bool CSyntaxChecker::CheckConditionBody(CString) { return false; }
bool BlankGroupingParentheses(CString&) { return false; }
