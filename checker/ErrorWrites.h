// The ways a check writes m_strError, and what a run of checks did to it as
// a whole, so that an answer kept for a text can be given again with exactly
// the message that checking the text again would leave.
#pragma once

#include <vector>

#include "common/CString.h"

// The longest message that words are put in front of: a refusal deep in
// a statement whose checks try the same text twice at every level would
// otherwise gain a prefix twice as often with every level.
const int kMaxPrefixedError = 4096;

// One write to m_strError. The checks write in five ways: they replace it;
// they write only when it is empty; or, when it is empty, they write a
// message and, when it is not, they put words in front of it (always, while
// it is shorter than kMaxPrefixedError, or only when it does not hold them
// yet) or append the branch confirmation.
struct CErrorWrite {
  enum How { kReplace, kIfEmpty, kElsePrepend, kElsePrependOnce, kElseConfirmBranch };
  How how = kReplace;
  CString message;  // written into an empty m_strError (any, for kReplace)
  CString other;    // what kElse... puts in front of or after a full one

  static CErrorWrite Replace(const CString& message) { return {kReplace, message, CString()}; }
  static CErrorWrite IfEmpty(const CString& message) { return {kIfEmpty, message, CString()}; }
  static CErrorWrite Else(How how, const CString& message, const CString& other) { return {how, message, other}; }

  void ApplyTo(CString& error) const {
    if (how == kReplace || error.IsEmpty()) {
      error = message;
      return;
    }
    switch (how) {
      case kElsePrepend:
        if (error.GetLength() < kMaxPrefixedError) error = other + error;
        break;
      case kElsePrependOnce:
        if (!error.Contains(other.View())) error = other + error;
        break;
      case kElseConfirmBranch:
        // The confirmation goes after a message about a condition statement
        // that does not name a branch yet.
        if (!error.Contains(u"条件分支") && error.Contains(u"条件语句")) error += other;
        break;
      default:
        break;
    }
  }
};

// What a run of checks did to m_strError, as a function of what it held
// before: an empty one becomes one known text; a full one either becomes one
// known text (once a write replaced it) or goes through the writes that
// depend on what it holds, in order. Every message is a text of at least one
// character, so a full m_strError stays full, and the writes kept for it are
// only those that may still change it: words put in front once are not put
// there again, and none are put in front of a text grown to the limit.
class CErrorEffect {
 public:
  void Add(const CErrorWrite& write) {
    write.ApplyTo(m_fromEmpty);
    if (m_replaced) {
      write.ApplyTo(m_replacement);
    } else if (write.how == CErrorWrite::kReplace) {
      m_replaced = true;
      m_replacement = write.message;
      m_writes.clear();
      m_prefixed = 0;
    } else if (write.how != CErrorWrite::kIfEmpty) {
      Keep(write);
    }
  }

  // effect, done after what this one holds.
  void Add(const CErrorEffect& effect) {
    effect.ApplyTo(m_fromEmpty);
    if (m_replaced) {
      effect.ApplyTo(m_replacement);
    } else if (effect.m_replaced) {
      m_replaced = true;
      m_replacement = effect.m_replacement;
      m_writes.clear();
      m_prefixed = 0;
    } else {
      for (const CErrorWrite& write : effect.m_writes) Keep(write);
    }
  }

  void ApplyTo(CString& error) const {
    if (error.IsEmpty()) {
      error = m_fromEmpty;
    } else if (m_replaced) {
      error = m_replacement;
    } else {
      for (const CErrorWrite& write : m_writes) write.ApplyTo(error);
    }
  }

  void Clear() {
    m_fromEmpty.Empty();
    m_replaced = false;
    m_replacement.Empty();
    m_writes.clear();
    m_prefixed = 0;
  }

 private:
  // A write to a full m_strError, kept unless it can change nothing.
  void Keep(const CErrorWrite& write) {
    if (write.how == CErrorWrite::kElsePrepend) {
      // A full text that has had this much put in front has reached the
      // limit, whatever it held.
      if (m_prefixed + 1 >= kMaxPrefixedError) return;
      m_prefixed += write.other.GetLength();
    } else if (write.how == CErrorWrite::kElsePrependOnce) {
      // Once put in front, or found there, the words stay.
      for (const CErrorWrite& kept : m_writes)
        if (kept.how == CErrorWrite::kElsePrependOnce && kept.other == write.other) return;
    }
    m_writes.push_back(write);
  }

  CString m_fromEmpty;
  bool m_replaced = false;
  CString m_replacement;
  std::vector<CErrorWrite> m_writes;
  int m_prefixed = 0;  // the units the kept kElsePrepend writes put in front
};
