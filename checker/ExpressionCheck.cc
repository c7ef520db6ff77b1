// Placeholder until the statement and expression check lands.
#include "checker/SyntaxChecker.h"

int32_t CSyntaxChecker::ClassifyStatement(CString& text, int32_t& affixes) {
  text.Trim();
  affixes = 0;
  return FormExpression;
}
bool CSyntaxChecker::CheckExpression(CString, ExprContext) { return false; }
bool CheckAffixes(int32_t, ExprContext, int32_t) { return false; }
void StripBlockComment(CString&) {}
void StripGroupBraces(CString&) {}
bool IsWholeCall(CString) { return false; }
bool CEleExpressionCheck::Check(CString, CString*) { return false; }
