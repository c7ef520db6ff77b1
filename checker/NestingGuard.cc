#include "checker/NestingGuard.h"

#include "checker/Messages.h"

CNestingGuard::CNestingGuard(CSyntaxChecker& checker) : m_checker(checker) {
  if (m_checker.m_nNestingDepth == 0) {
    m_checker.m_bNestingExceeded = false;
    // What the last statement found in the tables is not known to hold now.
    m_checker.m_scratch.foundFunctions.Clear();
  }
  if (++m_checker.m_nNestingDepth > CSyntaxChecker::kMaxNestingDepth) m_checker.m_bNestingExceeded = true;
}

bool CNestingGuard::Finish(bool ok) {
  if (!m_checker.m_bNestingExceeded) return ok;
  m_checker.m_strError.Format(kqs::kMsgNestingTooDeep, CSyntaxChecker::kMaxNestingDepth);
  return false;
}
