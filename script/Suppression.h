// Inline suppression: a comment "/* kqscheck: ignore */" at the end of a
// line silences the diagnostics that stand on that line; one on a line of
// its own silences those of the next line. A statement's diagnostics stand
// at its first character, so the comment goes on the statement's first line
// or on the line before it. "/* kqscheck: ignore[id, id] */" silences only
// the diagnostics of those rules; "/* kqscheck: ignore-file */" and
// "/* kqscheck: ignore-file[id, id] */", anywhere, silence them in the
// whole file. A comment that reads as a mistyped suppression (the words in
// another case, without their blank, an unknown id, code after it on its
// line) silences nothing and is reported, so that none passes in silence.
//
// The file scanner finds the comments where it blanks them (a suppression
// is a comment like any other for the checker); the diagnostics are held
// against them when they are placed: a statement's when its batch is
// checked, the structural ones when the file is finished, which is also
// when the suppressions that silenced nothing are known.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "script/Rules.h"

namespace kqscli {

// The comment as kqscheck writes it and editors insert it. Blanks inside
// may differ ("/*kqscheck: ignore*/" works too); the words may not.
inline constexpr char16_t kIgnoreComment[] = u"/* kqscheck: ignore */";

// One suppression comment of a file: where it stands, the line (from 0)
// whose diagnostics it silences, and the rules it silences: every rule, or
// those of its list, by their places in kAllRules.
struct Suppression {
  uint32_t offset = 0;
  uint32_t line = 0;
  bool allRules = true;
  std::bitset<kRuleCount> rules;
  bool Silences(const char* rule) const;
};

// What a comment is as a suppression.
struct SuppressionComment {
  enum Kind { kNone, kLine, kFile, kMistyped } kind = kNone;
  Suppression suppression;    // kLine, kFile: its rules
  size_t end = 0;             // just after its "*/"
  std::u16string_view badId;  // kMistyped for an unknown id: the id
};

// Whether the comment at s[i, n) (s[i] is its "/") may name kqscheck: its
// text, past the spaces and tabs after "/*", starts with a "k" in either
// case. A comment that does not is no suppression, mistyped or not.
inline bool MayNameKqscheck(const char16_t* s, size_t i, size_t n) {
  size_t k = i + 2;
  while (k < n && (s[k] == u' ' || s[k] == u'\t')) ++k;
  return k < n && (s[k] | 0x20) == u'k';
}

// Whether s[i, n), at "//", reads as a suppression written as a line
// comment ("// kqscheck: ignore"), which scripts do not have: it is no
// comment and silences nothing, and is reported as a mistyped one.
bool IsLineCommentSuppression(const char16_t* s, size_t i, size_t n);

// Reads the comment at s[i, n) (s[i] is its "/"): a suppression of a line or
// of the file, a mistyped one, or no suppression at all (a comment that
// does not name kqscheck).
SuppressionComment ReadSuppressionComment(const char16_t* s, size_t i, size_t n);

constexpr size_t kNoSuppression = static_cast<size_t>(-1);

// Whether s[i, n) starts with a suppression comment: "/*", blanks, the words
// of kIgnoreComment, blanks, "*/". On a match *end is just after it.
bool IsIgnoreCommentAt(const char16_t* s, size_t i, size_t n, size_t* end);

// Whether s[i, n) holds nothing but blanks and comments up to its line's
// end: a suppression there stands at the end of its line.
bool OnlyCommentsAfter(const char16_t* s, size_t i, size_t n);

struct ScannedFile;

// The first suppression of the file that silences the diagnostic of rule on
// line: one of the line's, k in file.suppressions, else one of the whole
// file's, file.suppressions.size() + k for k in file.fileSuppressions; or
// kNoSuppression.
size_t FindSuppression(const ScannedFile& file, uint32_t line, const char* rule);

// Drops the file's structural faults that a suppression silences, and, with
// reportUnused, adds a fault at each suppression that silenced nothing:
// neither one of them nor a statement's diagnostic (silenced holds the
// suppressions that statements' diagnostics met, in any order). The faults
// must be placed (PlaceFaults); they stay placed, in order.
void ApplySuppressions(ScannedFile& file, std::u16string_view code, const std::vector<uint32_t>& silenced,
                       bool reportUnused);

}  // namespace kqscli
