// The answers of call and group checks, kept while one of them runs.
//
// Several places try the same text twice at the same nesting level: an
// operand is tried as a call and then as an expression element, an
// expression argument as an element and then as an expression, a condition
// argument as a condition and then as an element. Run again, each of those
// runs would try its own arguments twice, and the work would double with
// every level. A text checked once is answered from here instead:
//   - the answer is the first run's;
//   - m_strStringArgs gains again what the first run added to it;
//   - m_strError is written as the first run wrote it, as a function of
//     what it held before (checker/ErrorWrites.h): the same message as
//     checking the text again would leave, whatever the enclosing checks
//     wrote before.
// An answer made at some nesting depth holds at that depth and above it (a
// shallower run meets the depth limit no sooner). Answers made after the
// depth limit was passed are not kept. The answers are dropped when the
// outermost memoised check returns, so that nothing outlives the statement.
#pragma once

#include <string_view>
#include <utility>

#include "checker/NestingGuard.h"
#include "checker/SyntaxChecker.h"

class CCheckMemo {
 public:
  enum Kind { kCall, kGroup };

  template <class Body>
  static bool Run(CSyntaxChecker& checker, Kind kind, std::u16string_view text, Body&& body) {
    Scope scope(checker);
    // The outermost check finds the table empty, and its own answer is
    // dropped when it returns: no text met inside it is the whole of it.
    if (checker.m_scratch.memoScope == 1) return body();
    CMemoTable& memo = kind == kCall ? checker.m_scratch.callMemo : checker.m_scratch.groupMemo;
    const int depth = checker.m_nNestingDepth;
    const uint64_t hash = CMemoTable::Hash(text);
    const CMemoTable::Entry* found = memo.Find(text, hash);
    if (found && depth <= found->depth) return Replay(checker, *found);

    const int argsBefore = checker.m_strStringArgs.GetLength();
    const size_t recording = StartRecording(checker);
    const bool ok = body();
    CMemoTable::Entry entry;
    std::swap(entry.error, checker.m_scratch.recordings[recording]);
    StopRecording(checker, entry.error);
    if (CNestingGuard::Exceeded(checker)) return ok;
    if (!Added(argsBefore, checker.m_strStringArgs, entry.stringArgs)) return ok;
    entry.depth = depth;
    entry.ok = ok;
    memo.Put(text, hash, std::move(entry));
    return ok;
  }

  // What a check writes to m_strError goes into the innermost recording.
  static void Record(CSyntaxChecker& checker, const CErrorWrite& write) {
    CCheckerScratch& scratch = checker.m_scratch;
    if (scratch.recording != 0) scratch.recordings[scratch.recording - 1].Add(write);
  }

 private:
  // The index of a new recording; the nested runs may add recordings of
  // their own, so it is found by index again.
  static size_t StartRecording(CSyntaxChecker& checker) {
    CCheckerScratch& scratch = checker.m_scratch;
    if (scratch.recording == scratch.recordings.size()) scratch.recordings.emplace_back();
    scratch.recordings[scratch.recording].Clear();
    return scratch.recording++;
  }
  // The run's effect is part of the enclosing run's.
  static void StopRecording(CSyntaxChecker& checker, const CErrorEffect& effect) {
    CCheckerScratch& scratch = checker.m_scratch;
    if (--scratch.recording != 0) scratch.recordings[scratch.recording - 1].Add(effect);
  }

  struct Scope {
    explicit Scope(CSyntaxChecker& c) : checker(c) { ++checker.m_scratch.memoScope; }
    ~Scope() {
      if (--checker.m_scratch.memoScope != 0) return;
      checker.m_scratch.callMemo.Clear();
      checker.m_scratch.groupMemo.Clear();
    }
    CSyntaxChecker& checker;
  };

  // The list "|c1|c2|...|" is kept as its opening "|" and the part after
  // it: a check only appends to that part (its records, less those it takes
  // out again, never touch what was there before), and what it appends does
  // not depend on what was there before. added receives it; false when the
  // run did something else (a list the caller left in another shape).
  static bool Added(int before, const CString& after, CString& added) {
    if (before == 0) {
      if (after.IsEmpty()) return true;
      if (after[0] != u'|') return false;
      added = after.Mid(1);
      return true;
    }
    if (after.GetLength() < before) return false;
    added = after.Mid(before);
    return true;
  }

  static bool Replay(CSyntaxChecker& checker, const CMemoTable::Entry& entry) {
    if (!entry.stringArgs.IsEmpty()) {
      if (checker.m_strStringArgs.IsEmpty()) checker.m_strStringArgs = u"|";
      checker.m_strStringArgs += entry.stringArgs;
    }
    entry.error.ApplyTo(checker.m_strError);
    CCheckerScratch& scratch = checker.m_scratch;
    if (scratch.recording != 0) scratch.recordings[scratch.recording - 1].Add(entry.error);
    return entry.ok;
  }
};
