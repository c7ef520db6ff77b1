// Placeholder until the checker core lands.
#include "checker/SyntaxChecker.h"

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
void CCheckEleFactory::CreateCheck(std::unique_ptr<IEleCheckFunc>&, int32_t, CSyntaxChecker*) {}
bool CSyntaxChecker::CheckTypedElement(CString, int32_t) { return false; }
