// Stand-in of the utility library's string helpers.
#pragma once

#include "common/CString.h"
#include "standins/trelvo/CVtList.h"

namespace trelvo {
namespace commkit {

class CStringFunctor {
 public:
  // Appends to pieces the runs of characters between separator characters,
  // in text order. Every character of separator separates, and a run of
  // adjacent separators counts as one, so "a^^b" gives a, b. A separator at
  // the very start gives an empty first piece and one at the very end an
  // empty last piece; an empty text gives one empty piece.
  static void Split(const CString& text, const CString& separator, data::CVtList<CString>& pieces);
};

}  // namespace commkit
}  // namespace trelvo
