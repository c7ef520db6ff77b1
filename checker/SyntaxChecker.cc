// The checker core: the function table helper, the table of element kinds
// that the element check factory and the typed element dispatch share, the
// exact-name lookups and the one way m_strError is written.
#include "checker/SyntaxChecker.h"

#include "checker/CheckMemo.h"
#include "checker/ElementRules.h"
#include "checker/NestingGuard.h"
#include "checker/TableLookup.h"
#include "common/TextScan.h"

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

// The element kinds in bit order, 1 to 256, each at the index of its bit: the
// check of each kind, and the rule it applies to a trimmed text. 512 has no
// check, and bits above 9 are never tried.
constexpr CSyntaxChecker::ElementKind CSyntaxChecker::kElementKinds[9] = {
    {e_filter_func, [](CSyntaxChecker* c) -> IEleCheckFunc* { return new CEleFilterCheck(c); },
     [](CSyntaxChecker& c, TextView text, CString& message) { return c.FilterCall(text, message); }},
    {e_const_string, [](CSyntaxChecker*) -> IEleCheckFunc* { return new CCStringEleCheck(); },
     [](CSyntaxChecker&, TextView text, CString&) { return rules::IsStringText(text); }},
    {e_const_float, [](CSyntaxChecker*) -> IEleCheckFunc* { return new CEleFloatCheck(); },
     [](CSyntaxChecker&, TextView text, CString&) { return rules::IsFloatText(text); }},
    {e_const_integer, [](CSyntaxChecker*) -> IEleCheckFunc* { return new CEleIntCheck(); },
     [](CSyntaxChecker&, TextView text, CString&) { return rules::IsIntegerText(text); }},
    {e_const_keyword, [](CSyntaxChecker* c) -> IEleCheckFunc* { return new CEleKeyWordCheck(c); },
     [](CSyntaxChecker& c, TextView text, CString&) { return c.IsKeyword(text); }},
    {e_const_member, [](CSyntaxChecker*) -> IEleCheckFunc* { return new CMemEleCheck(); },
     [](CSyntaxChecker&, TextView text, CString&) { return rules::IsMemberText(text); }},
    {e_const_member_g, [](CSyntaxChecker*) -> IEleCheckFunc* { return new CEleMemberGCheck(); },
     [](CSyntaxChecker&, TextView text, CString&) { return rules::IsGlobalMemberText(text); }},
    {e_expression, [](CSyntaxChecker* c) -> IEleCheckFunc* { return new CEleExpressionCheck(c); },
     [](CSyntaxChecker& c, TextView text, CString&) { return c.ExpressionElement(text); }},
    {e_const_secstring, [](CSyntaxChecker*) -> IEleCheckFunc* { return new CContainSecEleCheck(); },
     [](CSyntaxChecker&, TextView text, CString&) { return rules::IsSecStringText(text); }},
};

void CCheckEleFactory::CreateCheck(std::unique_ptr<IEleCheckFunc>& holder, int32_t type, CSyntaxChecker* checker) {
  // Only a single kind makes a check; a sum of kinds, 0 and unknown bits
  // leave the holder as it was.
  for (const CSyntaxChecker::ElementKind& kind : CSyntaxChecker::kElementKinds) {
    if (kind.type != type) continue;
    holder.reset();
    holder.reset(kind.make(checker));
    return;
  }
}

// Each kind's trial answers what the check the factory makes for it would:
// its rule is asked on the view directly, since a check lives for one call
// and holds nothing but the checker, and the message it may write is never
// read. A statement refused for its depth stays refused: no later kind may
// take it instead.
bool CSyntaxChecker::TypedElement(TextView text, int32_t nodeTypes) {
  static_assert(
      [] {
        for (int i = 0; i < 9; ++i)
          if (kElementKinds[i].type != 1 << i) return false;
        return true;
      }(),
      "EachKindOf finds each element kind at the index of its bit");
  if (text.empty()) return false;
  bool accepted = false;
  EachKindOf(nodeTypes, [this, text, &accepted](const ElementKind& kind) {
    CString message;
    accepted = kind.accepts(*this, text, message);
    // A depth refusal ends the search as a refusal.
    if (CNestingGuard::Exceeded(*this)) {
      accepted = false;
      return true;
    }
    return accepted;
  });
  return accepted;
}

bool CSyntaxChecker::CheckTypedElement(CString text, int32_t nodeTypes) {
  // The start of a check: a depth refusal of an earlier statement no longer
  // counts. The dispatch writes no message of its own.
  CNestingGuard scope(*this, CNestingGuard::kSameLevel);
  return TypedElement(textscan::Trimmed(text.View()), nodeTypes);
}

const FunctionDef* CSyntaxChecker::FindFunction(TextView name) {
  const auto& functions = m_pSharedTables ? m_pSharedTables->functions : m_mapFunctions;
  const auto* entry = FindEntry(functions, name, m_scratch.lookupKey);
  return entry ? &entry->second : nullptr;
}

bool CSyntaxChecker::IsKeyword(TextView name) {
  const auto& keywords = m_pSharedTables ? m_pSharedTables->keywords : m_mapKeywords;
  return FindEntry(keywords, name, m_scratch.lookupKey) != nullptr;
}

void CSyntaxChecker::WriteError(const CErrorWrite& write) {
  write.ApplyTo(m_strError);
  CCheckMemo::Record(*this, write);
}
