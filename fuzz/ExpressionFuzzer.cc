// Fuzz target: one statement, read as UTF-8, checked with CheckExpression in
// each of the three contexts and as an operator expression.
//
// What must hold for every input:
//   - the recognizer in front of the rules changes nothing: with it and
//     without it the answer, m_strError and m_strStringArgs are the same,
//     also when the caller left a message and string arguments behind;
//   - checking it twice gives the same result and the same m_strError, both
//     on a checker that has checked every earlier input and on a fresh one
//     (no state leaks from one statement into the next);
//   - a refused CheckOperatorExpression leaves m_strError non-empty;
//   - the caller's text is unchanged (checks work on their own copies);
//   - ClassifyStatement yields one of the four forms and affix bits 0 to 3.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "checker/SyntaxChecker.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTable.h"

namespace {

const CSyntaxChecker& Prototype() {
  static const CSyntaxChecker* checker = [] {
    auto* c = new CSyntaxChecker;
    kqsfuzz::FillTable(*c);
    return c;
  }();
  return *checker;
}

struct Outcome {
  bool ok;
  CString error;
  CString strings;
  bool operator==(const Outcome& o) const { return ok == o.ok && error == o.error && strings == o.strings; }
};

Outcome Check(CSyntaxChecker& checker, const CString& text, ExprContext context, bool fast = true,
              const char16_t* error = u"", const char16_t* strings = u"") {
  checker.m_bFastPath = fast;
  checker.m_strError = error;
  checker.m_strStringArgs = strings;
  bool ok = checker.CheckExpression(text, context);
  return {ok, checker.m_strError, checker.m_strStringArgs};
}

void CheckInContext(CSyntaxChecker& reused, const CString& text, const std::u16string& original, ExprContext context) {
  Outcome first = Check(reused, text, context);
  FUZZ_CHECK(text.View() == original, text);
  Outcome second = Check(reused, text, context);
  FUZZ_CHECK(first == second, text);
  CSyntaxChecker fresh = Prototype();
  FUZZ_CHECK(Check(fresh, text, context) == first, text);
  FUZZ_CHECK(Check(fresh, text, context, false) == first, text);
  FUZZ_CHECK(Check(fresh, text, context, true, u"earlier", u"|kept|") ==
                 Check(fresh, text, context, false, u"earlier", u"|kept|"),
             text);
  FUZZ_CHECK(text.View() == original, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CSyntaxChecker reused = Prototype();
  const CString text = CString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::u16string original(text.View());

  for (ExprContext context : {ContextPlain, ContextFormalParam, ContextExprParam})
    CheckInContext(reused, text, original, context);

  for (int round = 0; round < 2; ++round) {
    reused.m_strError.Empty();
    bool allConstant = false;
    bool ok = reused.CheckOperatorExpression(text, allConstant);
    FUZZ_CHECK(ok || !reused.m_strError.IsEmpty(), text);
    FUZZ_CHECK(text.View() == original, text);
  }

  CString body = text;
  int32_t affixes = -1;
  int32_t form = reused.ClassifyStatement(body, affixes);
  FUZZ_CHECK(form == FormExpression || form == FormCall || form == FormBranch || form == FormGroup, text);
  FUZZ_CHECK(affixes >= 0 && affixes <= 3, text);
  FUZZ_CHECK(text.View() == original, text);
  return 0;
}
