// Placeholder until the operator expression check lands.
#include "checker/SyntaxChecker.h"

void MarkOperators(CString&) {}
char16_t PrevNonBlank(CString, int32_t) { return 0; }
bool CSyntaxChecker::CheckOperatorExpression(CString, bool& allConstant) {
  allConstant = false;
  return false;
}
