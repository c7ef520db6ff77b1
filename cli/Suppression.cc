#include "cli/Suppression.h"

#include <algorithm>
#include <string_view>

#include "cli/FileScanner.h"
#include "common/TextScan.h"

namespace kqscli {

namespace {

// The words of the comment, without its marks and the blanks around them.
constexpr std::u16string_view IgnoreWords() {
  std::u16string_view words(kIgnoreComment);
  words.remove_prefix(2);
  words.remove_suffix(2);
  while (words.front() == u' ') words.remove_prefix(1);
  while (words.back() == u' ') words.remove_suffix(1);
  return words;
}

inline size_t SkipBlanksOnLine(const char16_t* s, size_t i, size_t n) { return textscan::SkipSpaceInLine(s, i, n); }

}  // namespace

bool IsIgnoreCommentAt(const char16_t* s, size_t i, size_t n, size_t* end) {
  constexpr std::u16string_view words = IgnoreWords();
  if (i + 2 > n || s[i] != u'/' || s[i + 1] != u'*') return false;
  size_t k = SkipBlanksOnLine(s, i + 2, n);
  // Most comments differ at their first word's first letter.
  if (n - k < words.size() || s[k] != words.front() || std::u16string_view(s + k, words.size()) != words) return false;
  k = SkipBlanksOnLine(s, k + words.size(), n);
  if (k + 2 > n || s[k] != u'*' || s[k + 1] != u'/') return false;
  *end = k + 2;
  return true;
}

size_t FindSuppression(const std::vector<Suppression>& all, uint32_t line) {
  auto found =
      std::lower_bound(all.begin(), all.end(), line, [](const Suppression& s, uint32_t l) { return s.line < l; });
  return found != all.end() && found->line == line ? static_cast<size_t>(found - all.begin()) : kNoSuppression;
}

void ApplySuppressions(ScannedFile& file, std::u16string_view code, const std::vector<uint32_t>& silenced,
                       bool reportUnused) {
  const std::vector<Suppression>& all = file.suppressions;
  if (all.empty()) return;
  std::vector<bool> used(all.size(), false);
  for (uint32_t k : silenced) used[k] = true;
  std::deque<StructuralFault>& faults = file.structural;
  faults.erase(std::remove_if(faults.begin(), faults.end(),
                              [&](const StructuralFault& fault) {
                                const size_t k = FindSuppression(all, fault.line - 1);
                                if (k == kNoSuppression) return false;
                                used[k] = true;
                                return true;
                              }),
               faults.end());
  if (!reportUnused) return;
  bool added = false;
  for (size_t k = 0; k < all.size(); ++k) {
    if (used[k]) continue;
    StructuralFault fault;
    fault.offset = all[k].offset;
    fault.message = kMsgUnusedIgnore.id;
    faults.push_back(fault);
    added = true;
  }
  if (added) PlaceFaults(file, code);
}

}  // namespace kqscli
