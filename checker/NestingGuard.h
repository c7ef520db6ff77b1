// The one depth limit on the checker's recursion.
//
// Every recursive check (operator expression, function call, condition
// group, condition body) runs its body through RunNested. Past
// kMaxNestingDepth the innermost check refuses; from then on every check of
// the same statement refuses too, and each one leaves the nesting message in
// m_strError, so no enclosing check or fallback can accept the statement or
// bury the message under its own. The state resets when the next outermost
// check starts.
#pragma once

#include "checker/SyntaxChecker.h"

class CNestingGuard {
 public:
  explicit CNestingGuard(CSyntaxChecker& checker) : m_checker(checker) {
    if (m_checker.m_nNestingDepth == 0) Start();
    if (++m_checker.m_nNestingDepth > CSyntaxChecker::kMaxNestingDepth) m_checker.m_bNestingExceeded = true;
  }
  ~CNestingGuard() { --m_checker.m_nNestingDepth; }
  CNestingGuard(const CNestingGuard&) = delete;
  CNestingGuard& operator=(const CNestingGuard&) = delete;

  // True once the limit was passed while checking the current statement.
  static bool Exceeded(const CSyntaxChecker& checker) { return checker.m_bNestingExceeded; }
  // True when a check nested in the running one would pass the guard: the
  // limit not passed, and one more level still within it.
  static bool Admits(const CSyntaxChecker& checker) {
    return checker.m_nNestingDepth > 0 && checker.m_nNestingDepth < CSyntaxChecker::kMaxNestingDepth &&
           !checker.m_bNestingExceeded;
  }
  bool Exceeded() const { return m_checker.m_bNestingExceeded; }
  // The result of a nested body as its caller sees it.
  bool Finish(bool ok) { return m_checker.m_bNestingExceeded ? Refuse() : ok; }

 private:
  // The outermost check begins.
  void Start();
  // Past the limit: the nesting message, whatever was written before.
  bool Refuse();

  CSyntaxChecker& m_checker;
};

template <class Body>
bool RunNested(CSyntaxChecker& checker, Body&& body) {
  CNestingGuard guard(checker);
  if (guard.Exceeded()) return guard.Finish(false);
  return guard.Finish(body());
}
