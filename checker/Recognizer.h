// The fast path in front of the rules: one pass over a statement that
// answers "accepted" only where it can show that the rules accept it, and
// "not sure" everywhere else, so that the rules run as before. It never
// refuses, so every refused statement gets its answer and message from the
// rules.
#pragma once

#include <string_view>

#include "checker/SyntaxChecker.h"

namespace recognizer {

// True when CheckExpression(text, context) on checker would return true;
// the effects that check would have on checker (the contents recorded in
// m_strStringArgs, and m_strError) have then been applied. False: not sure,
// and checker is untouched.
bool Accepts(CSyntaxChecker& checker, std::u16string_view text, ExprContext context);

}  // namespace recognizer
