// Inline suppression: a comment "/* kqscheck: ignore */" at the end of a
// line silences the diagnostics that stand on that line; one on a line of
// its own silences those of the next line. A statement's diagnostics stand
// at its first character, so the comment goes on the statement's first line
// or on the line before it.
//
// The file scanner finds the comments where it blanks them (a suppression
// is a comment like any other for the checker); the diagnostics are held
// against them when they are placed: a statement's when its batch is
// checked, the structural ones when the file is finished, which is also
// when the suppressions that silenced nothing are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/TextScan.h"

namespace kqscli {

// The comment as kqscheck writes it and editors insert it. Blanks inside
// may differ ("/*kqscheck: ignore*/" works too); the words may not.
inline constexpr char16_t kIgnoreComment[] = u"/* kqscheck: ignore */";

// One suppression comment of a file: where it stands, and the line (from 0)
// whose diagnostics it silences.
struct Suppression {
  uint32_t offset = 0;
  uint32_t line = 0;
};

constexpr size_t kNoSuppression = static_cast<size_t>(-1);

// The words of the comment, without its marks and the blanks around them.
constexpr std::u16string_view IgnoreWords() {
  std::u16string_view words(kIgnoreComment);
  words.remove_prefix(2);
  words.remove_suffix(2);
  while (words.front() == u' ') words.remove_prefix(1);
  while (words.back() == u' ') words.remove_suffix(1);
  return words;
}

// Whether s[i, n) starts with a suppression comment: "/*", blanks, the words
// of kIgnoreComment, blanks, "*/". On a match *end is just after it. Asked
// at every comment of a file, so inline: most differ at the first letter.
inline bool IsIgnoreCommentAt(const char16_t* s, size_t i, size_t n, size_t* end) {
  constexpr std::u16string_view words = IgnoreWords();
  if (i + 2 > n || s[i] != u'/' || s[i + 1] != u'*') return false;
  size_t k = textscan::SkipSpaceInLine(s, i + 2, n);
  if (n - k < words.size() || s[k] != words.front() || std::u16string_view(s + k, words.size()) != words) return false;
  k = textscan::SkipSpaceInLine(s, k + words.size(), n);
  if (k + 2 > n || s[k] != u'*' || s[k + 1] != u'/') return false;
  *end = k + 2;
  return true;
}

// The first suppression of all (in the order of their lines) that silences
// line, or kNoSuppression.
size_t FindSuppression(const std::vector<Suppression>& all, uint32_t line);

struct ScannedFile;

// Drops the file's structural faults that a suppression silences, and, with
// reportUnused, adds a fault at each suppression that silenced nothing:
// neither one of them nor a statement's diagnostic (silenced holds the
// suppressions that statements' diagnostics met, in any order). The faults
// must be placed (PlaceFaults); they stay placed, in order.
void ApplySuppressions(ScannedFile& file, std::u16string_view code, const std::vector<uint32_t>& silenced,
                       bool reportUnused);

}  // namespace kqscli
