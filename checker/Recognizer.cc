#include "checker/Recognizer.h"

namespace recognizer {

bool Accepts(CSyntaxChecker&, std::u16string_view, ExprContext) { return false; }

}  // namespace recognizer
