// The condition group check: "#{ -> cond : body; ... }" cut into at most 16
// branches, each with its arrow, condition, body and closing ";".
#include <string_view>

#include "checker/CheckMemo.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SyntaxChecker.h"

namespace {

const int kBranchSlots = 16;

// True when the "{" of a leading "#{" closes before the last character of
// body: the body is a group with something after it.
bool GroupClosesEarly(std::u16string_view body) {
  int depth = 0;
  for (size_t i = 1; i < body.size(); ++i) {
    if (body[i] == u'{') {
      ++depth;
    } else if (body[i] == u'}' && depth > 0) {
      // The brace at index 1 is the first one opened, so it is the one
      // closed whenever the depth comes back to 0.
      if (--depth == 0) return i + 1 != body.size();
    }
  }
  return false;
}

}  // namespace

int32_t SplitConditionBranches(CString text, CString* slots, int32_t capacity) {
  text.Trim();
  const std::u16string_view v = text.View();
  int parens = 0;
  int braces = 0;
  bool inQuotes = false;
  bool strayParen = false;
  bool strayBrace = false;
  bool colonSeen = false;
  size_t start = 0;
  int32_t count = 0;
  for (size_t i = 0; i < v.size(); ++i) {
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
        slots[count++] = CString(v.substr(start, i + 1 - start)).Trim();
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
    slots[count++] = CString(v.substr(start));
  }
  return count;
}

bool CSyntaxChecker::CheckConditionGroup(CString text) {
  return RunNested(*this, [&] {
    return CCheckMemo::Run(*this, CCheckMemo::kGroup, text, [&] {
      // Without the "#{" and the last character, whatever it is.
      CString inside;
      if (text.GetLength() >= 3) inside = text.Mid(2, text.GetLength() - 3).Trim();

      CString slots[kBranchSlots];
      const int32_t count = SplitConditionBranches(inside, slots, kBranchSlots);
      inside.Empty();
      switch (count) {
        case kSplitBracketError:
          m_strError = kqs::kMsgGroupBrackets;
          return false;
        case kSplitMissingColon:
          m_strError = kqs::kMsgBranchWithoutColon;
          return false;
        case kSplitTooMany:
        case 0:
          m_strError = kqs::kMsgBranchCount;
          return false;
        default:
          break;
      }
      // One default branch (an empty condition) per group; a nested group
      // counts its own.
      int32_t defaults = 0;
      for (int32_t i = 0; i < count; ++i) {
        CString branch = std::move(slots[i]);
        if (!CheckConditionBranch(std::move(branch), &defaults)) return false;
      }
      return true;
    });
  });
}

bool CSyntaxChecker::CheckConditionBranch(CString text, int32_t* defaultCount) {
  text.Trim();
  const int length = text.GetLength();
  if (!text.StartsWith(u"->") || !text.EndsWith(u";")) {
    // No arrow or no closing ";": an earlier message stands; otherwise the
    // message names the branch by the text before its first ":".
    if (!m_strError.IsEmpty()) return false;
    CString named = text;
    if (text.StartsWith(u"->")) named = text.Mid(2, length - 3).Trim();
    const int colon = named.Find(u':');
    CString name = colon > 0 ? named.Left(colon) : CString();
    m_strError.Format(kqs::kMsgBranchMissingArrowOrSemicolon, u"->", u";", name.Trim());
    return false;
  }

  CString inner = text.Mid(2, length - 3).Trim();
  text.Empty();
  const int colon = inner.Find(u':');
  CString condition = colon >= 0 ? inner.Left(colon) : CString();
  CString body = colon >= 0 ? inner.Mid(colon + 1) : inner;
  inner.Empty();
  condition.Trim();

  if (condition.IsEmpty()) {
    // The group's default branch; a second one is refused.
    int32_t scratch = 0;
    int32_t& defaults = defaultCount ? *defaultCount : scratch;
    if (defaults > 0) {
      if (m_strError.IsEmpty()) m_strError = kqs::kMsgSecondDefaultBranch;
      return false;
    }
    ++defaults;
  } else if (!CheckConditionBody(condition)) {
    return false;
  }

  body.Trim();
  if (body.IsEmpty()) {
    m_strError = kqs::kMsgEmptyBranchBody;
    return false;
  }
  if (body[0] == u'?') {
    m_strError.Format(kqs::kMsgBranchBodyPrefix, condition);
    return false;
  }
  if (body.StartsWith(u"#{")) {
    if (!MarkOperatorsChanges(body) && GroupClosesEarly(body.View())) {
      m_strError.Format(kqs::kMsgBranchMissingArrowOrSemicolon, u"->", u";", condition);
      return false;
    }
  }

  if (CheckExpression(body, ContextPlain)) return true;
  if (m_strError.IsEmpty()) {
    m_strError.Format(kqs::kMsgBranchBody, body);
  } else if (!m_strError.Contains(u"条件分支") && m_strError.Contains(u"条件语句")) {
    CString confirm;
    confirm.Format(kqs::kMsgConfirmBranch, condition);
    m_strError += confirm;
  }
  return false;
}
