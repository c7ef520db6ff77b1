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

// One trial of the dispatch: what the check of the kind that
// CCheckEleFactory::CreateCheck makes for type would answer for text. The
// checks' own rules are called on the view directly: a check lives for one
// call and holds nothing but the checker, and the message it may write is
// never read, so making it would change nothing but the time. made is
// false for every type the factory makes no check for.
static bool TryKind(CSyntaxChecker& checker, int32_t type, TextView text, bool* made) {
  *made = true;
  switch (type) {
    case e_filter_func:
      return CCheckCore::FilterCall(checker, text, nullptr);
    case e_const_string:
      return rules::IsStringText(text);
    case e_const_float:
      return rules::IsFloatText(text);
    case e_const_integer:
      return rules::IsIntegerText(text);
    case e_const_keyword:
      return CCheckCore::IsKeyword(checker, text);
    case e_const_member:
      return rules::IsMemberText(text);
    case e_const_member_g:
      return rules::IsGlobalMemberText(text);
    case e_expression:
      return CCheckCore::ExpressionElement(checker, text);
    case e_const_secstring:
      return rules::IsSecStringText(text);
    default:
      *made = false;
      return false;
  }
}

bool CCheckCore::TypedElement(CSyntaxChecker& checker, TextView text, int32_t nodeTypes) {
  // Called outside every nested check, this is the start of a new check: a
  // depth refusal of an earlier statement no longer counts.
  if (checker.m_nNestingDepth == 0) checker.m_bNestingExceeded = false;
  text = textscan::Trimmed(text);
  if (text.empty()) return false;
  // Bits 0 to 9 in increasing order; 512 has no check and bits above 9 are
  // never tried.
  for (uint32_t left = static_cast<uint32_t>(nodeTypes) & 0x3FFu; left != 0; left &= left - 1) {
    // The lowest bit still left.
    const int32_t type = static_cast<int32_t>(left & (0u - left));
    bool made;
    const bool accepted = TryKind(checker, type, text, &made);
    if (!made) continue;
    // A statement refused for its depth stays refused: no other kind may
    // take it instead.
    if (CNestingGuard::Exceeded(checker)) return false;
    if (accepted) return true;
    if ((nodeTypes & ~type) == 0) return false;
  }
  return false;
}

bool CSyntaxChecker::CheckTypedElement(CString text, int32_t nodeTypes) {
  return CCheckCore::TypedElement(*this, text.View(), nodeTypes);
}
