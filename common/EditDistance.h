// The edit distance of two texts (insertions, deletions and substitutions of
// one unit each), for the messages that suggest the nearest of some names
// to a mistyped one. Units compare as same says (equal, or equal but for
// case); a distance of limit or more is told as limit, so that a search for
// the nearest stops counting once a name is farther than the best so far.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace textscan {

template <class Char, class Same>
size_t EditDistance(std::basic_string_view<Char> a, std::basic_string_view<Char> b, size_t limit, Same same) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) >= limit) return limit;
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
    if (*std::min_element(row.begin(), row.end()) >= limit) return limit;
  }
  return std::min(row[b.size()], limit);
}

}  // namespace textscan
