// The checker core: the function table helper, the element check factory and
// the typed element dispatch.
#include "checker/SyntaxChecker.h"

#include "checker/CheckCore.h"
#include "checker/NestingGuard.h"
#include "checker/TextScan.h"

FunctionDef MakeFunctionDef(const CString& name, int32_t returnValue, std::initializer_list<ParamDef> params) {
  FunctionDef def;
  def.name = name;
  def.returnValue = returnValue;
  for (const ParamDef& p : params) {
    if (def.paramCount == FunctionDef::kMaxParams) break;
    def.params[def.paramCount++] = p;
  }
  return def;
}

namespace {

template <class Check>
void Store(std::unique_ptr<IEleCheckFunc>& holder) {
  holder.reset();
  holder.reset(new Check());
}

template <class Check>
void Store(std::unique_ptr<IEleCheckFunc>& holder, CSyntaxChecker* checker) {
  holder.reset();
  holder.reset(new Check(checker));
}

}  // namespace

void CCheckEleFactory::CreateCheck(std::unique_ptr<IEleCheckFunc>& holder, int32_t type, CSyntaxChecker* checker) {
  // Only a single kind makes a check; a sum of kinds, 0 and unknown bits
  // leave the holder as it was.
  switch (type) {
    case e_filter_func:
      Store<CEleFilterCheck>(holder, checker);
      break;
    case e_const_string:
      Store<CCStringEleCheck>(holder);
      break;
    case e_const_float:
      Store<CEleFloatCheck>(holder);
      break;
    case e_const_integer:
      Store<CEleIntCheck>(holder);
      break;
    case e_const_keyword:
      Store<CEleKeyWordCheck>(holder, checker);
      break;
    case e_const_member:
      Store<CMemEleCheck>(holder);
      break;
    case e_const_member_g:
      Store<CEleMemberGCheck>(holder);
      break;
    case e_expression:
      Store<CEleExpressionCheck>(holder, checker);
      break;
    case e_const_secstring:
      Store<CContainSecEleCheck>(holder);
      break;
    default:
      break;
  }
}

bool CCheckCore::TypedElement(CSyntaxChecker& checker, TextView text, int32_t nodeTypes) {
  // Called outside every nested check, this is the start of a new check: a
  // depth refusal of an earlier statement no longer counts.
  if (checker.m_nNestingDepth == 0) checker.m_bNestingExceeded = false;
  if (text.empty()) return false;
    // The kinds in bit order, 1 to 256; 512 has no check and bits above 9
    // are never tried. Each trial answers what the check that
    // CCheckEleFactory::CreateCheck makes for its kind would: the checks'
    // own rules are called on the view directly, since a check lives for one
    // call and holds nothing but the checker, and the message it may write
    // is never read. A statement refused for its depth stays refused: no
    // later kind may take it instead. A refusal ends the search when no other
    // bit is set.
#define KQS_TRY_KIND(type, rule)                        \
  if (nodeTypes & (type)) {                             \
    const bool accepted = (rule);                       \
    if (CNestingGuard::Exceeded(checker)) return false; \
    if (accepted) return true;                          \
    if ((nodeTypes & ~(type)) == 0) return false;       \
  }
  // A text without ")" is no call, whatever else it holds.
  KQS_TRY_KIND(e_filter_func, textscan::Contains(text, u')') && FilterCall(checker, text, nullptr))
  KQS_TRY_KIND(e_const_string, rules::IsStringText(text))
  KQS_TRY_KIND(e_const_float, rules::IsFloatText(text))
  KQS_TRY_KIND(e_const_integer, rules::IsIntegerText(text))
  KQS_TRY_KIND(e_const_keyword, IsKeyword(checker, text))
  KQS_TRY_KIND(e_const_member, rules::IsMemberText(text))
  KQS_TRY_KIND(e_const_member_g, rules::IsGlobalMemberText(text))
  KQS_TRY_KIND(e_expression, ExpressionElement(checker, text))
  KQS_TRY_KIND(e_const_secstring, rules::IsSecStringText(text))
#undef KQS_TRY_KIND
  return false;
}

bool CSyntaxChecker::CheckTypedElement(CString text, int32_t nodeTypes) {
  return CCheckCore::TypedElement(*this, textscan::Trimmed(text.View()), nodeTypes);
}
