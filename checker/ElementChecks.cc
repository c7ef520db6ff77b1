// Placeholder until the element checks land.
#include "checker/SyntaxChecker.h"

bool IsNumberText(CString) { return false; }
bool HasSpecialChar(CString) { return false; }
int32_t CountDecimals(CString) { return -1; }
bool EndsWithDigit(CString) { return false; }
bool DigitsBeforeLast(CString) { return false; }
bool IsIntegerConstant(CString) { return false; }
bool IsFloatConstant(CString) { return false; }
bool CCStringEleCheck::Check(CString, CString*) { return false; }
bool CEleFloatCheck::Check(CString, CString*) { return false; }
bool CEleIntCheck::Check(CString, CString*) { return false; }
bool CEleKeyWordCheck::Check(CString, CString*) { return false; }
bool CMemEleCheck::Check(CString, CString*) { return false; }
bool CEleMemberGCheck::Check(CString, CString*) { return false; }
bool CContainSecEleCheck::Check(CString, CString*) { return false; }
