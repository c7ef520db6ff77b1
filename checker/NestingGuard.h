// The one depth limit on the checker's recursion.
//
// Every recursive check runs its body through RunNested. The depth counts
// the levels of nesting in the text: a call's argument list, a
// parenthesised operand and a condition group's braces each go one level
// deeper (kDeeper); the checks of an expression, an operand or a condition
// at the level they stand on do not (kSameLevel). Past kMaxNestingDepth the
// innermost check refuses; from then on every check of the same statement
// refuses too, and each one leaves the nesting message in m_strError, so no
// enclosing check or fallback can accept the statement or bury the message
// under its own. The state resets when the next outermost check starts.
#pragma once

#include "checker/SyntaxChecker.h"

class CNestingGuard {
 public:
  enum Level { kSameLevel, kDeeper };

  CNestingGuard(CSyntaxChecker& checker, Level level) : m_checker(checker), m_deeper(level == kDeeper) {
    // The outermost check begins: a refusal of an earlier statement no
    // longer counts.
    if (m_checker.m_nRunningChecks++ == 0) m_checker.m_bNestingExceeded = false;
    if (m_deeper && ++m_checker.m_nNestingDepth > CSyntaxChecker::kMaxNestingDepth) m_checker.m_bNestingExceeded = true;
  }
  ~CNestingGuard() {
    --m_checker.m_nRunningChecks;
    if (m_deeper) --m_checker.m_nNestingDepth;
  }
  CNestingGuard(const CNestingGuard&) = delete;
  CNestingGuard& operator=(const CNestingGuard&) = delete;

  // True once the limit was passed while checking the current statement.
  static bool Exceeded(const CSyntaxChecker& checker) { return checker.m_bNestingExceeded; }
  bool Exceeded() const { return m_checker.m_bNestingExceeded; }
  // The result of a nested body as its caller sees it.
  bool Finish(bool ok) { return m_checker.m_bNestingExceeded ? Refuse() : ok; }

 private:
  // Past the limit: the nesting message, whatever was written before.
  bool Refuse();

  CSyntaxChecker& m_checker;
  bool m_deeper;
};

template <class Body>
bool RunNested(CSyntaxChecker& checker, CNestingGuard::Level level, Body&& body) {
  CNestingGuard guard(checker, level);
  if (guard.Exceeded()) return guard.Finish(false);
  return guard.Finish(body());
}
