// The function call check: calls of system functions against their
// FunctionDef, and calls of script functions as elements.
#include <string_view>

#include "checker/CheckMemo.h"
#include "checker/Messages.h"
#include "checker/NestingGuard.h"
#include "checker/SyntaxChecker.h"

namespace {

// Arguments of a script function call: constants, keywords and members.
const int32_t kScriptArgumentTypes =
    e_const_string | e_const_float | e_const_integer | e_const_keyword | e_const_member;
const int kScriptArgumentSlots = 12;

bool IsIdentifierChar(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_';
}

// The contents of string arguments that one call check recorded, in
// m_strStringArgs ("|c1|c2|...|"). At the successful end the last content
// recorded is taken out again: every occurrence of it followed by "|" in the
// part of the list that this call added (its own records and what the calls
// in its arguments left there). Earlier parts of the list are not searched,
// so that a statement with many calls costs time in proportion to its length.
class CStringArgRecorder {
 public:
  explicit CStringArgRecorder(CString& list) : m_list(list) {}

  void Record(const CString& argument) {
    const CString content = argument.Mid(1, argument.GetLength() - 2);
    if (m_list.IsEmpty()) {
      if (m_start < 0) m_start = 1;
      m_list = u"|";
    } else if (m_start < 0) {
      m_start = m_list.GetLength();
    }
    m_list += content;
    m_list += u'|';
    m_last = content;
  }

  void Settle() {
    if (m_last.IsEmpty() || m_start < 0) return;
    CString own(m_list.View().substr(static_cast<size_t>(m_start)));
    if (own.Replace((m_last + u"|").View(), u"") == 0) return;
    m_list.Truncate(m_start);
    m_list += own;
    if (m_list == u"|") m_list.Empty();
  }

 private:
  CString& m_list;
  CString m_last;
  int m_start = -1;  // where this call's first record begins
};

}  // namespace

int32_t SplitCallArguments(CString text, CString* slots, int32_t capacity) {
  const std::u16string_view v = text.View();
  int parens = 0;
  int braces = 0;
  bool evenQuotes = true;
  size_t start = 0;
  int32_t count = 0;
  // A ")" or "}" that closes nothing leaves its depth at 0.
  for (size_t i = 0; i < v.size(); ++i) {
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
        ends = parens == 1 && evenQuotes && braces == 0;
        if (parens > 0) --parens;
        break;
      default:
        break;
    }
    if (!ends) continue;
    if (count >= capacity) return -1;
    slots[count++] = CString(v.substr(start, i - start));
    start = i + 1;
  }
  // f() and f( ) have no arguments.
  if (count == 1 && CString(slots[0]).Trim().IsEmpty()) return 0;
  return count;
}

bool IsPlainIdentifier(CString name) {
  name.Trim();
  for (char16_t ch : name.View())
    if (!IsIdentifierChar(ch)) return false;
  return true;
}

bool CSyntaxChecker::CheckFunctionCall(CString text) {
  return RunNested(*this, [&] {
    return CCheckMemo::Run(*this, CCheckMemo::kCall, text, [&] {
      const int paren = text.Find(u'(');
      if (paren < 0) {
        m_strError = kqs::kMsgNoFunctionName;
        return false;
      }
      // The name exactly as it stands: a blank before the "(" is part of it.
      const CString name = text.Left(paren);
      const auto found = m_mapFunctions.find(name);
      if (found == m_mapFunctions.end()) {
        m_strError.Format(kqs::kMsgUnknownFunction, name);
        return false;
      }
      const FunctionDef def = found->second;
      if (def.paramCount == 0) return true;

      CString slots[FunctionDef::kMaxParams];
      // A table entry with more slots than a FunctionDef holds matches no
      // call.
      const int32_t capacity = def.paramCount < FunctionDef::kMaxParams ? def.paramCount : FunctionDef::kMaxParams;
      if (def.paramCount < 0 || SplitCallArguments(text, slots, capacity) != def.paramCount) {
        m_strError.Format(kqs::kMsgArgumentCount, name);
        return false;
      }

      CStringArgRecorder strings(m_strStringArgs);
      for (int i = 0; i < def.paramCount; ++i) {
        CString argument = slots[i].Trim();
        slots[i].Empty();
        const ParamDef& param = def.params[i];
        const int number = i + 1;
        switch (param.mode) {
          case ParamElement:
            if (!CheckTypedElement(argument, param.nodeTypes)) {
              if (param.nodeTypes == e_const_string)
                m_strError.Format(kqs::kMsgStringElement, name, number);
              else if (param.nodeTypes == e_const_keyword)
                m_strError.Format(kqs::kMsgKeywordElement, name, number);
              else
                m_strError.Format(kqs::kMsgElement, name, number);
              return false;
            }
            if (param.nodeTypes == e_const_string) strings.Record(argument);
            // round takes no negative argument.
            if (def.name == u"round" && argument.Find(u'-') >= 0) {
              if (m_strError.IsEmpty()) m_strError.Format(kqs::kMsgNegativeRoundArgument, def.name, number);
              return false;
            }
            break;

          case ParamFormal:
            if (!CheckExpression(argument, ContextFormalParam)) {
              if (m_strError.IsEmpty()) {
                m_strError.Format(kqs::kMsgFormalParam, name, number);
              } else {
                const CString prefix = CString::Formatted(kqs::kMsgFormalExprPrefix, name);
                if (!m_strError.Contains(prefix.View())) m_strError = prefix + m_strError;
              }
              return false;
            }
            break;

          case ParamExpression:
            // The element check only decides whether a string is recorded.
            if (CheckTypedElement(argument, param.nodeTypes) && param.nodeTypes == e_const_string)
              strings.Record(argument);
            if (!CheckExpression(argument, ContextExprParam)) {
              if (m_strError.IsEmpty())
                m_strError.Format(kqs::kMsgParam, name, number);
              else
                m_strError = CString::Formatted(kqs::kMsgParamPrefix, name, number) + m_strError;
              return false;
            }
            break;

          case ParamCondition:
            if (!CheckConditionBody(argument) && !CheckTypedElement(argument, param.nodeTypes)) {
              m_strError.Format(kqs::kMsgParam, name, number);
              return false;
            }
            break;

          default:  // an unknown mode: the argument is not checked
            break;
        }
      }
      strings.Settle();
      return true;
    });
  });
}

bool CEleFilterCheck::Check(CString text, CString* message) {
  CString scratch;
  if (!message) message = &scratch;
  text.Trim();
  if (text.IsEmpty() || text.StartsWith(u"#{")) return false;

  // One parenthesised list: a "(" after a ")" is no call, and neither is a
  // text without any ")".
  bool closed = false;
  for (char16_t ch : text.View()) {
    if (ch == u')') closed = true;
    if (ch == u'(' && closed) return false;
  }
  if (!closed) return false;

  const int paren = text.Find(u'(');
  if (paren < 0) {
    *message = kqs::kMsgNoFunctionName;
    return false;
  }
  const CString name = text.Left(paren);
  if (m_pChecker->m_mapFunctions.find(name) != m_pChecker->m_mapFunctions.end())
    return m_pChecker->CheckFunctionCall(text);
  if (IsPlainIdentifier(name)) {
    message->Format(kqs::kMsgUnknownFunction, name);
    return false;
  }

  // A script function: not itself, and only constants, keywords and members
  // as arguments.
  if (name == m_pChecker->m_strCurFunction) {
    message->Format(kqs::kMsgSelfCall, name);
    return false;
  }
  CString slots[kScriptArgumentSlots];
  const int32_t count = SplitCallArguments(text, slots, kScriptArgumentSlots);
  if (count < 0) {
    message->Format(kqs::kMsgScriptFunctionArgs, name);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!m_pChecker->CheckTypedElement(slots[i], kScriptArgumentTypes)) {
      message->Format(kqs::kMsgScriptFunctionArgs, name);
      return false;
    }
  }
  return true;
}
