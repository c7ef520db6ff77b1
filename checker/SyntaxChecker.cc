// The checker core: the function table helper, the element check factory and
// the typed element dispatch.
#include "checker/SyntaxChecker.h"

#include "checker/NestingGuard.h"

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

bool CSyntaxChecker::CheckTypedElement(CString text, int32_t nodeTypes) {
  // Called outside every nested check, this is the start of a new check: a
  // depth refusal of an earlier statement no longer counts.
  if (m_nNestingDepth == 0) m_bNestingExceeded = false;
  text.Trim();
  if (text.IsEmpty()) return false;
  CCheckEleFactory factory;
  // Bits 0 to 9 in increasing order; 512 has no check and bits above 9 are
  // never tried.
  for (int bit = 0; bit <= 9; ++bit) {
    const int32_t type = nodeTypes & (int32_t{1} << bit);
    std::unique_ptr<IEleCheckFunc> check;
    factory.CreateCheck(check, type, this);
    if (!check) continue;
    CString message;  // what a check reports here is never read
    const bool accepted = check->Check(text, &message);
    // A statement refused for its depth stays refused: no other kind may
    // take it instead.
    if (CNestingGuard::Exceeded(*this)) return false;
    if (accepted) return true;
    if ((nodeTypes & ~type) == 0) return false;
  }
  return false;
}
