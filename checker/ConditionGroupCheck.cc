// The condition group check: "#{ -> cond : body; ... }" cut into at most 16
// branches, each with its arrow, condition, body and closing ";".
#include <string_view>

#include "checker/CheckMemo.h"
#include "checker/Grammar.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SharedRules.h"
#include "checker/SyntaxChecker.h"
#include "common/TextScan.h"

int32_t SplitConditionBranches(CString text, CString* slots, int32_t capacity) {
  return rules::WalkBranches(textscan::Trimmed(text.View()), capacity,
                             [slots](int32_t i, TextView branch) { slots[i] = CString(branch); });
}

bool CSyntaxChecker::ConditionGroup(TextView text) {
  return RunNested(*this, CNestingGuard::kDeeper, [&] {
    return CCheckMemo::Run(*this, CCheckMemo::kGroup, text, [&] {
      // Without the "#{" and the last character, whatever it is.
      const TextView inside = text.size() >= 3 ? textscan::Trimmed(text.substr(2, text.size() - 3)) : TextView();
      TextSlots<grammar::kBranchSlots> slots;
      const int32_t count = rules::WalkBranches(inside, grammar::kBranchSlots,
                                                [&slots](int32_t i, TextView branch) { slots.Set(i, branch); });
      switch (count) {
        case kSplitBracketError:
          WriteError(CErrorWrite::Replace(kqs::kMsgGroupBrackets));
          return false;
        case kSplitMissingColon:
          WriteError(CErrorWrite::Replace(kqs::kMsgBranchWithoutColon));
          return false;
        case kSplitTooMany:
        case 0:
          WriteError(CErrorWrite::Replace(kqs::kMsgBranchCount));
          return false;
        default:
          break;
      }
      // One default branch (an empty condition) per group; a nested group
      // counts its own.
      int32_t defaults = 0;
      for (int32_t i = 0; i < count; ++i)
        if (!ConditionBranch(slots[i], defaults)) return false;
      return true;
    });
  });
}

bool CSyntaxChecker::CheckConditionGroup(CString text) {
  CNestingGuard scope(*this, CNestingGuard::kSameLevel);
  return scope.Finish(ConditionGroup(text.View()));
}

namespace {

// The name a branch without its arrow or its ";" is called by: the text
// before its first ":" (inside the arrow and the last character, when it
// has the arrow), when that ":" stands after the start.
TextView BranchName(TextView text, bool arrow) {
  TextView named = text;
  if (arrow) named = textscan::Trimmed(text.substr(2, text.size() >= 3 ? text.size() - 3 : 0));
  const size_t colon = named.find(u':');
  return textscan::Trimmed(colon != TextView::npos && colon > 0 ? named.substr(0, colon) : TextView());
}

}  // namespace

bool CSyntaxChecker::ConditionBranch(TextView text, int32_t& defaults) {
  text = textscan::Trimmed(text);
  const size_t length = text.size();
  const bool arrow = textscan::BeginsWith(text, u'-', u'>');
  if (!arrow || text.back() != u';') {
    // No arrow or no closing ";": an earlier message stands.
    WriteError(CErrorWrite::IfEmpty(
        CString::Formatted(kqs::kMsgBranchMissingArrowOrSemicolon, u"->", u";", BranchName(text, arrow))));
    return false;
  }

  const TextView inner = textscan::Trimmed(text.substr(2, length - 3));
  const size_t colon = textscan::Find(inner, u':');
  const TextView condition = textscan::Trimmed(colon != TextView::npos ? inner.substr(0, colon) : TextView());
  TextView body = colon != TextView::npos ? inner.substr(colon + 1) : inner;

  if (condition.empty()) {
    // The group's default branch; a second one is refused.
    if (defaults > 0) {
      WriteError(CErrorWrite::IfEmpty(kqs::kMsgSecondDefaultBranch));
      return false;
    }
    ++defaults;
  } else if (!ConditionBody(condition)) {
    return false;
  }

  body = textscan::Trimmed(body);
  if (body.empty()) {
    WriteError(CErrorWrite::Replace(kqs::kMsgEmptyBranchBody));
    return false;
  }
  if (body.front() == grammar::kPrefix) {
    WriteError(CErrorWrite::Replace(CString::Formatted(kqs::kMsgBranchBodyPrefix, condition)));
    return false;
  }
  // A body group with nothing outside its braces must close at its end:
  // the brace of its "#{" stays open up to its last character.
  if (textscan::BeginsWith(body, u'#', u'{') && !rules::MarkingChanges(body) && !rules::GroupStaysOpen(body)) {
    WriteError(
        CErrorWrite::Replace(CString::Formatted(kqs::kMsgBranchMissingArrowOrSemicolon, u"->", u";", condition)));
    return false;
  }

  if (Expression(body, ContextPlain)) return true;
  WriteError(CErrorWrite::Else(CErrorWrite::kElseConfirmBranch, CString::Formatted(kqs::kMsgBranchBody, body),
                               CString::Formatted(kqs::kMsgConfirmBranch, condition)));
  return false;
}

bool CSyntaxChecker::CheckConditionBranch(CString text, int32_t* defaultCount) {
  CNestingGuard scope(*this, CNestingGuard::kSameLevel);
  int32_t scratch = 0;
  return scope.Finish(ConditionBranch(text.View(), defaultCount ? *defaultCount : scratch));
}
