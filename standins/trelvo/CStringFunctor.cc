#include "standins/trelvo/CStringFunctor.h"

namespace trelvo {
namespace commkit {

void CStringFunctor::Split(const CString& text, const CString& separator, data::CVtList<CString>& pieces) {
  std::u16string_view v = text.View();
  std::u16string_view seps = separator.View();
  // The usual separator repeats one character ("^^"): test it directly.
  const bool single = seps.find_first_not_of(seps.empty() ? u'\0' : seps[0]) == std::u16string_view::npos;
  const char16_t first = seps.empty() ? u'\0' : seps[0];
  auto isSeparator = [seps, single, first](char16_t c) {
    return single ? c == first : seps.find(c) != std::u16string_view::npos;
  };
  if (seps.empty()) {
    pieces.Add(text);
    return;
  }
  size_t start = 0;
  size_t i = 0;
  while (i < v.size()) {
    if (!isSeparator(v[i])) {
      ++i;
      continue;
    }
    pieces.Add(start == 0 && i == v.size() ? text : CString(v.substr(start, i - start)));
    while (i < v.size() && isSeparator(v[i])) ++i;
    start = i;
  }
  // The piece after the last separator run (empty when the text ends with one).
  pieces.Add(start == 0 ? text : CString(v.substr(start)));
}

}  // namespace commkit
}  // namespace trelvo
