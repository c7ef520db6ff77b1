/*
 * Turns even a passing check into the nesting refusal.
 */
#include "checker/NestingGuard.h"

#include "checker/Messages.h"

bool CNestingGuard::Refuse() {
  // IfEmpty would keep an earlier message.
  m_checker.WriteError(
      CErrorWrite::Replace(CString::Formatted(kqs::kMsgNestingTooDeep, CSyntaxChecker::kMaxNestingDepth)));
  return false;
}
