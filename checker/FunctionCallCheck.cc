// The function call check: calls of system functions against their
// FunctionDef, and calls of script functions as elements.
#include <algorithm>
#include <string_view>

#include "checker/CheckMemo.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SharedRules.h"
#include "checker/StringArgs.h"
#include "checker/SyntaxChecker.h"
#include "common/TextScan.h"

void CStringArgRecorder::Record(TextView argument) {
  const TextView content = argument.size() >= 2 ? argument.substr(1, argument.size() - 2) : TextView();
  if (m_list.IsEmpty()) {
    if (m_start < 0) m_start = 1;
    // The first record of a list, "|content|", is written at once into a
    // buffer of its own size: most lists hold one record, which Settle
    // takes out again.
    char16_t first[kFirstRecordUnits];
    if (content.size() + 2 <= kFirstRecordUnits) {
      first[0] = u'|';
      std::copy(content.begin(), content.end(), first + 1);
      first[content.size() + 1] = u'|';
      m_list.SetText(TextView(first, content.size() + 2));
      m_last = content;
      return;
    }
    m_list = CString(u'|', 1);
  } else if (m_start < 0) {
    m_start = m_list.GetLength();
  }
  m_list.Append(content);
  m_list += u'|';
  m_last = content;
}

void CStringArgRecorder::Settle() {
  if (m_last.empty() || m_start < 0) return;
  // Most often the one occurrence is the last record itself: the list is
  // cut before it, in place.
  const TextView list = m_list.View();
  const size_t n = m_last.size();
  size_t at = list.find(m_last, static_cast<size_t>(m_start));
  while (at != TextView::npos && !(at + n < list.size() && list[at + n] == u'|')) at = list.find(m_last, at + 1);
  if (at == TextView::npos) return;
  if (at + n + 1 == list.size()) {
    m_list.Truncate(static_cast<int>(at));
  } else {
    std::u16string pattern(m_last);
    pattern += u'|';
    CString own(list.substr(static_cast<size_t>(m_start)));
    own.Replace(pattern, u"");
    m_list.Truncate(m_start);
    m_list += own;
  }
  if (m_list == u"|") m_list.Empty();
}

namespace {

bool IsIdentifierChar(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_';
}

}  // namespace

int32_t SplitCallArguments(CString text, CString* slots, int32_t capacity) {
  return rules::WalkArguments(text.View(), capacity,
                              [slots](int32_t i, TextView argument) { slots[i] = CString(argument); });
}

// A "(" opens, a ")" closes (one at depth 0 is passed over); the
// outermost parenthesis may close only at the last character.
bool rules::WholeCall(TextView text) {
  text = textscan::Trimmed(text);
  int depth = 0;
  textscan::MarkScan<u'(', u')'> parens(text.data(), 0, text.size());
  for (size_t i = parens.Next(); i < text.size(); i = parens.Next()) {
    if (text[i] == u'(') {
      ++depth;
    } else if (depth == 1 && i + 1 != text.size()) {
      return false;
    } else if (depth > 0) {
      --depth;
    }
  }
  return true;
}

bool rules::PlainIdentifier(TextView name) {
  for (char16_t ch : textscan::Trimmed(name))
    if (!IsIdentifierChar(ch)) return false;
  return true;
}

bool IsPlainIdentifier(CString name) { return rules::PlainIdentifier(name.View()); }

bool CSyntaxChecker::FunctionCall(TextView text, const FunctionDef& def) {
  return RunNested(*this, CNestingGuard::kDeeper, [&] {
    return CCheckMemo::Run(*this, CCheckMemo::kCall, text, [&] { return CallArguments(text, def); });
  });
}

// The arguments of a call of def against its parameter slots; the first
// refused argument ends the check.
bool CSyntaxChecker::CallArguments(TextView text, const FunctionDef& def) {
  if (def.paramCount == 0) return true;
  // The name exactly as it stands: a blank before the "(" is part of it.
  const TextView name = text.substr(0, textscan::Find(text, u'('));
  // A table entry with more slots than a FunctionDef holds matches no call.
  const int32_t capacity = def.paramCount < FunctionDef::kMaxParams ? def.paramCount : FunctionDef::kMaxParams;
  rules::ArgumentSlots slots;
  const int32_t count = def.paramCount < 0 ? -1 : rules::SplitArguments(text, slots, capacity);
  if (count != def.paramCount) {
    WriteError(CErrorWrite::Replace(CString::Formatted(kqs::kMsgArgumentCount, name)));
    return false;
  }

  CStringArgRecorder strings(m_strStringArgs);
  for (int i = 0; i < def.paramCount; ++i) {
    const TextView argument = textscan::Trimmed(slots[static_cast<size_t>(i)]);
    const ParamDef& param = def.params[i];
    const int number = i + 1;
    switch (param.mode) {
      case ParamElement:
        if (!TypedElement(argument, param.nodeTypes)) {
          const char16_t* message = param.nodeTypes == e_const_string    ? kqs::kMsgStringElement
                                    : param.nodeTypes == e_const_keyword ? kqs::kMsgKeywordElement
                                                                         : kqs::kMsgElement;
          WriteError(CErrorWrite::Replace(CString::Formatted(message, name, number)));
          return false;
        }
        if (param.nodeTypes == e_const_string) strings.Record(argument);
        // round takes no negative argument.
        if (textscan::Equal(def.name.View(), grammar::kRound) && textscan::Contains(argument, u'-')) {
          WriteError(CErrorWrite::IfEmpty(CString::Formatted(kqs::kMsgNegativeRoundArgument, def.name, number)));
          return false;
        }
        break;

      case ParamFormal:
        if (!Expression(argument, ContextFormalParam)) {
          // The prefix is put in front once, however deep the refusal.
          WriteError(CErrorWrite::Else(CErrorWrite::kElsePrependOnce,
                                       CString::Formatted(kqs::kMsgFormalParam, name, number),
                                       CString::Formatted(kqs::kMsgFormalExprPrefix, name)));
          return false;
        }
        break;

      case ParamExpression:
        // The element check only decides whether a string is recorded.
        if (TypedElement(argument, param.nodeTypes) && param.nodeTypes == e_const_string) strings.Record(argument);
        if (!Expression(argument, ContextExprParam)) {
          WriteError(CErrorWrite::Else(CErrorWrite::kElsePrepend, CString::Formatted(kqs::kMsgParam, name, number),
                                       CString::Formatted(kqs::kMsgParamPrefix, name, number)));
          return false;
        }
        break;

      case ParamCondition:
        if (!ConditionBody(argument) && !TypedElement(argument, param.nodeTypes)) {
          WriteError(CErrorWrite::Replace(CString::Formatted(kqs::kMsgParam, name, number)));
          return false;
        }
        break;

      default:  // an unknown mode: the argument is not checked
        break;
    }
  }
  strings.Settle();
  return true;
}

bool CSyntaxChecker::CheckFunctionCall(CString text) {
  CNestingGuard scope(*this, CNestingGuard::kSameLevel);
  const TextView call = text.View();
  const size_t paren = textscan::Find(call, u'(');
  if (paren == textscan::kNotFound) {
    WriteError(CErrorWrite::Replace(kqs::kMsgNoFunctionName));
    return false;
  }
  const TextView name = call.substr(0, paren);
  const FunctionDef* def = FindFunction(name);
  if (!def) {
    WriteError(CErrorWrite::Replace(CString::Formatted(kqs::kMsgUnknownFunction, name)));
    return false;
  }
  return scope.Finish(FunctionCall(call, *def));
}

// An element that is a call: of a system function, checked against its
// definition; or of a script function, not itself, with only constants,
// keywords and members as arguments. message receives the reason of a
// refusal that is not the call check's.
bool CSyntaxChecker::FilterCall(TextView text, CString& message) {
  if (text.empty() || textscan::BeginsWith(text, u'#', u'{')) return false;

  // One parenthesised list: a "(" after a ")" is no call, and neither is a
  // text without any ")".
  bool closed = false;
  size_t paren = textscan::kNotFound;  // the first "("
  textscan::MarkScan<u'(', u')'> parens(text.data(), 0, text.size());
  for (size_t i = parens.Next(); i < text.size(); i = parens.Next()) {
    if (text[i] == u')')
      closed = true;
    else if (closed)
      return false;
    else if (paren == textscan::kNotFound)
      paren = i;
  }
  if (!closed) return false;
  if (paren == textscan::kNotFound) {
    message = kqs::kMsgNoFunctionName;
    return false;
  }

  const TextView name = text.substr(0, paren);
  if (const FunctionDef* def = FindFunction(name)) return FunctionCall(text, *def);
  if (rules::PlainIdentifier(name)) {
    message.Format(kqs::kMsgUnknownFunction, name);
    return false;
  }
  if (textscan::Equal(name, m_strCurFunction.View())) {
    message.Format(kqs::kMsgSelfCall, name);
    return false;
  }
  rules::ArgumentSlots slots;
  const int32_t count = rules::SplitArguments(text, slots, grammar::kArgumentSlots);
  bool ok = count >= 0;
  for (int32_t i = 0; ok && i < count; ++i)
    ok = TypedElement(textscan::Trimmed(slots[static_cast<size_t>(i)]), grammar::kScriptArgumentTypes);
  if (!ok) message.Format(kqs::kMsgScriptFunctionArgs, name);
  return ok;
}

bool CEleFilterCheck::Check(CString text, CString* message) {
  CNestingGuard scope(*m_pChecker, CNestingGuard::kSameLevel);
  CString dropped;
  return m_pChecker->FilterCall(textscan::Trimmed(text.View()), message ? *message : dropped);
}
