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

namespace {

// One trial of the dispatch: the check of one kind, made for this call and
// gone with it, as the factory would make it. It lives on the stack, since
// the dispatch tries several kinds for every operand of every statement.
template <class Check>
bool TryCheck(const CString& text) {
  Check check;
  CString message;  // what a check reports here is never read
  return check.Check(text, &message);
}

template <class Check>
bool TryCheck(const CString& text, CSyntaxChecker* checker) {
  Check check(checker);
  CString message;
  return check.Check(text, &message);
}

// The kinds CCheckEleFactory::CreateCheck makes a check for, and the answer
// of that check; false with *made false for every other type.
bool TryKind(int32_t type, const CString& text, CSyntaxChecker* checker, bool* made) {
  *made = true;
  switch (type) {
    case e_filter_func:
      return TryCheck<CEleFilterCheck>(text, checker);
    case e_const_string:
      return TryCheck<CCStringEleCheck>(text);
    case e_const_float:
      return TryCheck<CEleFloatCheck>(text);
    case e_const_integer:
      return TryCheck<CEleIntCheck>(text);
    case e_const_keyword:
      return TryCheck<CEleKeyWordCheck>(text, checker);
    case e_const_member:
      return TryCheck<CMemEleCheck>(text);
    case e_const_member_g:
      return TryCheck<CEleMemberGCheck>(text);
    case e_expression:
      return TryCheck<CEleExpressionCheck>(text, checker);
    case e_const_secstring:
      return TryCheck<CContainSecEleCheck>(text);
    default:
      *made = false;
      return false;
  }
}

}  // namespace

bool CSyntaxChecker::CheckTypedElement(CString text, int32_t nodeTypes) {
  // Called outside every nested check, this is the start of a new check: a
  // depth refusal of an earlier statement no longer counts.
  if (m_nNestingDepth == 0) m_bNestingExceeded = false;
  text.Trim();
  if (text.IsEmpty()) return false;
  // Bits 0 to 9 in increasing order; 512 has no check and bits above 9 are
  // never tried. Each trial makes the check CCheckEleFactory::CreateCheck
  // would make for the bit, calls it once and destroys it.
  for (int bit = 0; bit <= 9; ++bit) {
    const int32_t type = nodeTypes & (int32_t{1} << bit);
    if (type == 0) continue;
    bool made;
    const bool accepted = TryKind(type, text, this, &made);
    if (!made) continue;
    // A statement refused for its depth stays refused: no other kind may
    // take it instead.
    if (CNestingGuard::Exceeded(*this)) return false;
    if (accepted) return true;
    if ((nodeTypes & ~type) == 0) return false;
  }
  return false;
}
