// The list of string-constant arguments that the call check keeps in
// m_strStringArgs, "|c1|c2|...|": what one call records and takes out again.
#pragma once

#include <string>
#include <string_view>

#include "common/CString.h"

// The contents of string arguments that one call check recorded, in
// m_strStringArgs ("|c1|c2|...|"). At the successful end the last content
// recorded is taken out again: every occurrence of it followed by "|" in the
// part of the list that this call added (its own records and what the calls
// in its arguments left there). Earlier parts of the list are not searched,
// so that a statement with many calls costs time in proportion to its length.
class CStringArgRecorder {
 public:
  explicit CStringArgRecorder(CString& list) : m_list(list) {}

  // argument: a view that stays valid until Settle.
  void Record(std::u16string_view argument) {
    const std::u16string_view content =
        argument.size() >= 2 ? argument.substr(1, argument.size() - 2) : std::u16string_view();
    if (m_list.IsEmpty()) {
      if (m_start < 0) m_start = 1;
      // A buffer of a few units from the start, so that a short record
      // needs no second one.
      m_list = CString(u'|', 1);
    } else if (m_start < 0) {
      m_start = m_list.GetLength();
    }
    m_list.Append(content);
    m_list += u'|';
    m_last = content;
  }

  void Settle() {
    if (m_last.empty() || m_start < 0) return;
    // Most often the one occurrence is the last record itself: the list is
    // cut before it, in place.
    const std::u16string_view list = m_list.View();
    const size_t n = m_last.size();
    size_t at = list.find(m_last, static_cast<size_t>(m_start));
    while (at != std::u16string_view::npos && !(at + n < list.size() && list[at + n] == u'|'))
      at = list.find(m_last, at + 1);
    if (at == std::u16string_view::npos) return;
    if (at + n + 1 == list.size()) {
      m_list.Truncate(static_cast<int>(at));
    } else {
      std::u16string pattern(m_last);
      pattern += u'|';
      CString own(list.substr(static_cast<size_t>(m_start)));
      own.Replace(pattern, u"");
      m_list.Truncate(m_start);
      m_list += own;
    }
    if (m_list == u"|") m_list.Empty();
  }

 private:
  CString& m_list;
  std::u16string_view m_last;
  int m_start = -1;  // where this call's first record begins
};
