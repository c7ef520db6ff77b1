#include "checker/NestingGuard.h"

#include "checker/Messages.h"

void CNestingGuard::Start() {
  m_checker.m_bNestingExceeded = false;
  // What the last statement found in the tables is not known to hold now.
  m_checker.m_scratch.foundFunctions.Clear();
}

bool CNestingGuard::Refuse() {
  m_checker.m_strError.Format(kqs::kMsgNestingTooDeep, CSyntaxChecker::kMaxNestingDepth);
  return false;
}
