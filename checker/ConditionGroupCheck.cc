// The condition group check: "#{ -> cond : body; ... }" cut into at most 16
// branches, each with its arrow, condition, body and closing ";".
#include <string_view>

#include "checker/CheckCore.h"
#include "checker/CheckMemo.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SyntaxChecker.h"
#include "checker/TextScan.h"

namespace {

const int kBranchSlots = 16;

// The walk of SplitConditionBranches on a trimmed text; store(index,
// branch) takes each branch.
template <class Store>
int32_t WalkBranches(TextView v, int32_t capacity, Store&& store) {
  int parens = 0;
  int braces = 0;
  bool inQuotes = false;
  bool strayParen = false;
  bool strayBrace = false;
  bool colonSeen = false;
  size_t start = 0;
  int32_t count = 0;
  charscan::MarkScan<u'"', u'(', u')', u'{', u'}', u':', u';'> stops(v.data(), 0, v.size());
  for (size_t i = stops.Next(); i < v.size(); i = stops.Next()) {
    switch (v[i]) {
      case u'"':
        inQuotes = !inQuotes;
        break;
      case u'(':
        ++parens;
        break;
      case u'{':
        ++braces;
        break;
      case u')':
        if (parens > 0)
          --parens;
        else
          strayParen = true;
        break;
      case u'}':
        if (braces > 0)
          --braces;
        else
          strayBrace = true;
        break;
      case u':':
        colonSeen = true;
        break;
      case u';':
        if (parens != 0 || braces != 0 || inQuotes || strayParen || strayBrace) break;
        if (count >= capacity) return kSplitTooMany;
        if (!colonSeen) return kSplitMissingColon;
        colonSeen = false;
        store(count++, textscan::Trimmed(v.substr(start, i + 1 - start)));
        start = i + 1;
        break;
      default:
        break;
    }
  }
  if (strayParen || strayBrace) return kSplitBracketError;
  // What follows the last ";" is one more branch, colon or not.
  if (start < v.size()) {
    if (count >= capacity) return kSplitTooMany;
    store(count++, v.substr(start));
  }
  return count;
}

}  // namespace

int32_t SplitConditionBranches(CString text, CString* slots, int32_t capacity) {
  return WalkBranches(textscan::Trimmed(text.View()), capacity,
                      [slots](int32_t i, TextView branch) { slots[i] = CString(branch); });
}

bool CCheckCore::ConditionGroup(CSyntaxChecker& checker, TextView text) {
  return RunNested(checker, [&] {
    return CCheckMemo::Run(checker, CCheckMemo::kGroup, text, [&] {
      // Without the "#{" and the last character, whatever it is.
      const TextView inside = text.size() >= 3 ? textscan::Trimmed(text.substr(2, text.size() - 3)) : TextView();
      textscan::TextSlots<kBranchSlots> slots;
      const int32_t count =
          WalkBranches(inside, kBranchSlots, [&slots](int32_t i, TextView branch) { slots.Set(i, branch); });
      switch (count) {
        case kSplitBracketError:
          checker.m_strError = kqs::kMsgGroupBrackets;
          return false;
        case kSplitMissingColon:
          checker.m_strError = kqs::kMsgBranchWithoutColon;
          return false;
        case kSplitTooMany:
        case 0:
          checker.m_strError = kqs::kMsgBranchCount;
          return false;
        default:
          break;
      }
      // One default branch (an empty condition) per group; a nested group
      // counts its own.
      int32_t defaults = 0;
      for (int32_t i = 0; i < count; ++i)
        if (!ConditionBranch(checker, slots[i], &defaults)) return false;
      return true;
    });
  });
}

bool CSyntaxChecker::CheckConditionGroup(CString text) { return CCheckCore::ConditionGroup(*this, text.View()); }

bool CCheckCore::ConditionBranch(CSyntaxChecker& checker, TextView text, int32_t* defaultCount) {
  CString& error = checker.m_strError;
  text = textscan::Trimmed(text);
  const size_t length = text.size();
  const bool arrow = textscan::BeginsWith(text, u'-', u'>');
  if (!arrow || text.empty() || text.back() != u';') {
    // No arrow or no closing ";": an earlier message stands; otherwise the
    // message names the branch by the text before its first ":".
    if (!error.IsEmpty()) return false;
    TextView named = text;
    if (arrow) named = textscan::Trimmed(text.substr(2, length >= 3 ? length - 3 : 0));
    const size_t colon = named.find(u':');
    const TextView name = colon != TextView::npos && colon > 0 ? named.substr(0, colon) : TextView();
    error.Format(kqs::kMsgBranchMissingArrowOrSemicolon, u"->", u";", textscan::Trimmed(name));
    return false;
  }

  const TextView inner = textscan::Trimmed(text.substr(2, length - 3));
  const size_t colon = textscan::Find(inner, u':');
  const TextView condition = textscan::Trimmed(colon != TextView::npos ? inner.substr(0, colon) : TextView());
  TextView body = colon != TextView::npos ? inner.substr(colon + 1) : inner;

  if (condition.empty()) {
    // The group's default branch; a second one is refused.
    int32_t scratch = 0;
    int32_t& defaults = defaultCount ? *defaultCount : scratch;
    if (defaults > 0) {
      if (error.IsEmpty()) error = kqs::kMsgSecondDefaultBranch;
      return false;
    }
    ++defaults;
  } else if (!ConditionBody(checker, condition)) {
    return false;
  }

  body = textscan::Trimmed(body);
  if (body.empty()) {
    error = kqs::kMsgEmptyBranchBody;
    return false;
  }
  if (body.front() == u'?') {
    error.Format(kqs::kMsgBranchBodyPrefix, condition);
    return false;
  }
  // A body whose group closes at its end, the common case, needs no
  // question about the marking here, and the walk that tells so answers the
  // one the expression check would ask of the same body.
  CKnownMarking& known = Scratch(checker).branchBody;
  const CRestoreOnExit<CKnownMarking> restore(known);
  if (textscan::BeginsWith(body, u'#', u'{')) {
    bool changes = false;
    if (rules::GroupMarkingKnown(body, &changes)) {
      known.data = body.data();
      known.size = body.size();
      known.changes = changes;
    } else if (!rules::MarkingChanges(body)) {
      // The group closes before the end of the body.
      error.Format(kqs::kMsgBranchMissingArrowOrSemicolon, u"->", u";", condition);
      return false;
    }
  }

  if (Expression(checker, body, ContextPlain)) return true;
  if (error.IsEmpty()) {
    error.Format(kqs::kMsgBranchBody, body);
  } else if (!error.Contains(u"条件分支") && error.Contains(u"条件语句")) {
    error.AppendFormat(kqs::kMsgConfirmBranch, condition);
  }
  return false;
}

bool CSyntaxChecker::CheckConditionBranch(CString text, int32_t* defaultCount) {
  return CCheckCore::ConditionBranch(*this, text.View(), defaultCount);
}
