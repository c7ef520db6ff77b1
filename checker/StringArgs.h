// The list of string arguments of calls, m_strStringArgs "|c1|c2|...|":
// what one call check records in it and takes out again.
#pragma once

#include <string_view>

#include "common/CString.h"

// The contents of the string arguments that one call check records. At the
// successful end the last content recorded is taken out again: every
// occurrence of it followed by "|" in the part of the list that this call
// added (its own records and what the calls in its arguments left there).
// Earlier parts of the list are not searched, so that a statement with many
// calls costs time in proportion to its length.
class CStringArgRecorder {
 public:
  explicit CStringArgRecorder(CString& list) : m_list(list) {}

  // argument: the trimmed argument, its quotes included; a view that stays
  // valid until Settle.
  void Record(std::u16string_view argument);
  // The call check succeeded.
  void Settle();

 private:
  // A first record up to this long, its bars included, is written from the
  // stack in one piece.
  static constexpr size_t kFirstRecordUnits = 64;

  CString& m_list;
  std::u16string_view m_last;
  int m_start = -1;  // where this call's first record begins
};
