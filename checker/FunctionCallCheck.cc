// The function call check: calls of system functions against their
// FunctionDef, and calls of script functions as elements.
#include <string_view>

#include "checker/CheckCore.h"
#include "checker/CheckMemo.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/StringArgs.h"
#include "checker/SyntaxChecker.h"
#include "checker/TextScan.h"

void CStringArgRecorder::Record(TextView argument) {
  const TextView content = argument.size() >= 2 ? argument.substr(1, argument.size() - 2) : TextView();
  if (m_list.IsEmpty()) {
    if (m_start < 0) m_start = 1;
    // A buffer of a few units from the start, so that a short record
    // needs no second one.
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

// Arguments of a script function call: constants, keywords and members.
const int32_t kScriptArgumentTypes =
    e_const_string | e_const_float | e_const_integer | e_const_keyword | e_const_member;
const int kScriptArgumentSlots = 12;
// The one function whose arguments may not be negative.
constexpr TextView kRound = u"round";

bool IsIdentifierChar(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_';
}

// What the walk gives for a text that is no whole call.
const int32_t kNotWhole = -2;

// The walk of SplitCallArguments; store(index, argument) takes each
// argument. With kWhole it also answers WholeCall: it gives kNotWhole once
// the parenthesis opened by the first "(" closes before the last
// character, and past capacity it counts the arguments on to the end
// instead of giving -1.
template <bool kWhole, class Store>
int32_t WalkArguments(TextView v, int32_t capacity, Store&& store) {
  int parens = 0;
  int braces = 0;
  bool evenQuotes = true;
  size_t start = 0;
  int32_t count = 0;
  TextView first;
  // A ")" or "}" that closes nothing leaves its depth at 0.
  charscan::MarkScan<u'(', u')', u'{', u'}', u'"', u','> stops(v.data(), 0, v.size());
  for (size_t i = stops.Next(); i < v.size(); i = stops.Next()) {
    const char16_t ch = v[i];
    bool ends = false;
    switch (ch) {
      case u'(':
        if (parens == 0) start = i + 1;
        ++parens;
        break;
      case u'{':
        ++braces;
        break;
      case u'}':
        if (braces > 0) --braces;
        break;
      case u'"':
        evenQuotes = !evenQuotes;
        break;
      case u',':
        ends = parens == 1 && evenQuotes && braces == 0;
        break;
      case u')':
        if (kWhole && parens == 1 && i + 1 != v.size()) return kNotWhole;
        ends = parens == 1 && evenQuotes && braces == 0;
        if (parens > 0) --parens;
        break;
      default:
        break;
    }
    if (!ends) continue;
    const TextView argument = v.substr(start, i - start);
    start = i + 1;
    if (count >= capacity) {
      if (!kWhole) return -1;
      ++count;
      continue;
    }
    if (count == 0) first = argument;
    store(count++, argument);
  }
  // f() and f( ) have no arguments.
  if (count == 1 && textscan::Trimmed(first).empty()) return 0;
  return count;
}

}  // namespace

int32_t SplitCallArguments(CString text, CString* slots, int32_t capacity) {
  return WalkArguments<false>(text.View(), capacity,
                              [slots](int32_t i, TextView argument) { slots[i] = CString(argument); });
}

// True when the outermost parenthesis opened by the first "(" closes only at
// the last character, or never.
bool rules::WholeCall(TextView text) {
  return WalkArguments<true>(textscan::Trimmed(text), 0, [](int32_t, TextView) {}) != kNotWhole;
}

bool rules::WholeCall(TextView text, CCallArguments& arguments) {
  const int32_t count = WalkArguments<true>(text, FunctionDef::kMaxParams, [&arguments](int32_t i, TextView argument) {
    arguments.slots.Set(static_cast<size_t>(i), argument);
  });
  if (count == kNotWhole) return false;
  arguments.count = count;
  return true;
}

bool rules::PlainIdentifier(TextView name) {
  for (char16_t ch : textscan::Trimmed(name))
    if (!IsIdentifierChar(ch)) return false;
  return true;
}

bool IsPlainIdentifier(CString name) { return rules::PlainIdentifier(name.View()); }

namespace {

// The expression check of a trimmed argument. An integer constant, the
// commonest argument, is an expression of one constant operand, which every
// context accepts: only the depth limit could refuse the operator check
// that the expression check would hand it to.
bool ArgumentExpression(CSyntaxChecker& checker, TextView argument, ExprContext context) {
  if (rules::IsIntegerText(argument) && CNestingGuard::Admits(checker)) return true;
  return CCheckCore::Expression(checker, argument, context);
}

bool CheckCallBody(CSyntaxChecker& checker, TextView text, const FunctionDef* found, const CCallArguments* divided) {
  CString& error = checker.m_strError;
  const size_t paren = textscan::FindFirstOf<u'('>(text, 0, text.size());
  if (paren == text.size()) {
    error = kqs::kMsgNoFunctionName;
    return false;
  }
  // The name exactly as it stands: a blank before the "(" is part of it.
  const TextView name = text.substr(0, paren);
  if (!found) found = CCheckCore::FindFunction(checker, name);
  if (!found) {
    error.Format(kqs::kMsgUnknownFunction, name);
    return false;
  }
  // The table does not change while a check runs.
  const FunctionDef& def = *found;
  if (def.paramCount == 0) return true;

  // A table entry with more slots than a FunctionDef holds matches no call.
  const int32_t capacity = def.paramCount < FunctionDef::kMaxParams ? def.paramCount : FunctionDef::kMaxParams;
  CCallArguments walked;
  int32_t count = -1;
  if (def.paramCount >= 0) {
    if (divided) {
      count = divided->count > capacity ? -1 : divided->count;
    } else {
      count = WalkArguments<false>(text, capacity,
                                   [&walked](int32_t i, TextView argument) { walked.slots.Set(i, argument); });
    }
  }
  if (count != def.paramCount) {
    error.Format(kqs::kMsgArgumentCount, name);
    return false;
  }
  const textscan::TextSlots<FunctionDef::kMaxParams>& slots = divided ? divided->slots : walked.slots;

  CStringArgRecorder strings(checker.m_strStringArgs);
  for (int i = 0; i < def.paramCount; ++i) {
    const TextView argument = textscan::Trimmed(slots[i]);
    const ParamDef& param = def.params[i];
    const int number = i + 1;
    switch (param.mode) {
      case ParamElement:
        if (!CCheckCore::TypedElement(checker, argument, param.nodeTypes)) {
          if (param.nodeTypes == e_const_string)
            error.Format(kqs::kMsgStringElement, name, number);
          else if (param.nodeTypes == e_const_keyword)
            error.Format(kqs::kMsgKeywordElement, name, number);
          else
            error.Format(kqs::kMsgElement, name, number);
          return false;
        }
        if (param.nodeTypes == e_const_string) strings.Record(argument);
        // round takes no negative argument.
        if (charscan::Equal(def.name.View(), kRound) && textscan::Contains(argument, u'-')) {
          if (error.IsEmpty()) error.Format(kqs::kMsgNegativeRoundArgument, def.name, number);
          return false;
        }
        break;

      case ParamFormal:
        if (!ArgumentExpression(checker, argument, ContextFormalParam)) {
          if (error.IsEmpty()) {
            error.Format(kqs::kMsgFormalParam, name, number);
          } else {
            const CString prefix = CString::Formatted(kqs::kMsgFormalExprPrefix, name);
            if (!error.Contains(prefix.View())) error = prefix + error;
          }
          return false;
        }
        break;

      case ParamExpression:
        // The element check only decides whether a string is recorded.
        if (CCheckCore::TypedElement(checker, argument, param.nodeTypes) && param.nodeTypes == e_const_string)
          strings.Record(argument);
        if (!ArgumentExpression(checker, argument, ContextExprParam)) {
          if (error.IsEmpty())
            error.Format(kqs::kMsgParam, name, number);
          else
            error.PrependFormat(kqs::kMsgParamPrefix, name, number);
          return false;
        }
        break;

      case ParamCondition:
        if (!CCheckCore::ConditionBody(checker, argument) &&
            !CCheckCore::TypedElement(checker, argument, param.nodeTypes)) {
          error.Format(kqs::kMsgParam, name, number);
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

}  // namespace

bool CCheckCore::FunctionCall(CSyntaxChecker& checker, TextView text, const FunctionDef* called,
                              const CCallArguments* arguments) {
  return RunNested(checker, [&] {
    return CCheckMemo::Run(checker, CCheckMemo::kCall, text,
                           [&] { return CheckCallBody(checker, text, called, arguments); });
  });
}

bool CSyntaxChecker::CheckFunctionCall(CString text) { return CCheckCore::FunctionCall(*this, text.View()); }

bool CCheckCore::FilterCall(CSyntaxChecker& checker, TextView text, CString* message) {
  if (text.empty() || textscan::BeginsWith(text, u'#', u'{')) return false;

  // One parenthesised list: a "(" after a ")" is no call, and neither is a
  // text without any ")".
  bool closed = false;
  size_t paren = TextView::npos;  // the first "("
  charscan::MarkScan<u'(', u')'> parens(text.data(), 0, text.size());
  for (size_t i = parens.Next(); i < text.size(); i = parens.Next()) {
    if (text[i] == u')')
      closed = true;
    else if (closed)
      return false;
    else if (paren == TextView::npos)
      paren = i;
  }
  if (!closed) return false;

  if (paren == TextView::npos) {
    if (message) *message = kqs::kMsgNoFunctionName;
    return false;
  }
  const TextView name = text.substr(0, paren);
  if (const FunctionDef* def = FindFunction(checker, name)) return FunctionCall(checker, text, def);
  if (rules::PlainIdentifier(name)) {
    if (message) message->Format(kqs::kMsgUnknownFunction, name);
    return false;
  }

  // A script function: not itself, and only constants, keywords and members
  // as arguments.
  if (charscan::Equal(name, checker.m_strCurFunction.View())) {
    if (message) message->Format(kqs::kMsgSelfCall, name);
    return false;
  }
  textscan::TextSlots<kScriptArgumentSlots> slots;
  const int32_t count = WalkArguments<false>(text, kScriptArgumentSlots,
                                             [&slots](int32_t i, TextView argument) { slots.Set(i, argument); });
  bool ok = count >= 0;
  for (int32_t i = 0; ok && i < count; ++i)
    ok = TypedElement(checker, textscan::Trimmed(slots[i]), kScriptArgumentTypes);
  if (!ok && message) message->Format(kqs::kMsgScriptFunctionArgs, name);
  return ok;
}

bool CEleFilterCheck::Check(CString text, CString* message) {
  return CCheckCore::FilterCall(*m_pChecker, textscan::Trimmed(text.View()), message);
}
