/*
 * Recognises the comments that silence diagnostics and applies them to a scanned file.
 * ReadSuppressionComment turns a comment into a Suppression, or marks it mistyped; FindSuppression
 * later matches a diagnostic's line and rule against those stored in the file. Its result is an
 * index that counts the line suppressions first and the whole-file ones after them.
 * ApplySuppressions relies on that same numbering to drop structural faults and to tell which
 * suppressions silenced nothing.
 */
#include "script/Suppression.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/TextScan.h"
#include "script/FileScanner.h"
#include "script/Selection.h"

namespace kqscli {

namespace {

// The words of the comment, without its marks and the blanks around them.
constexpr std::u16string_view IgnoreWords() {
  // Two units come off each end for the comment marks. Text other than blanks must remain between
  // them, since front() and back() need a view that is not empty.
  std::u16string_view words(kIgnoreComment);
  words.remove_prefix(2);
  words.remove_suffix(2);
  while (words.front() == u' ') words.remove_prefix(1);
  while (words.back() == u' ') words.remove_suffix(1);
  return words;
}

// Stops at the line's end or at n, so the matches built on it never run over to the next line.
size_t SkipBlanksOnLine(const char16_t* s, size_t i, size_t n) {
  while (i < n && s[i] != u'\n' && textscan::IsSpace(s[i])) ++i;
  return i;
}

}  // namespace

bool IsIgnoreCommentAt(const char16_t* s, size_t i, size_t n, size_t* end) {
  constexpr std::u16string_view words = IgnoreWords();
  if (i + 2 > n || s[i] != u'/' || s[i + 1] != u'*') return false;
  size_t k = SkipBlanksOnLine(s, i + 2, n);
  // k is at most n here, so the unsigned n - k cannot wrap.
  if (n - k < words.size() || std::u16string_view(s + k, words.size()) != words) return false;
  k = SkipBlanksOnLine(s, k + words.size(), n);
  if (k + 2 > n || s[k] != u'*' || s[k + 1] != u'/') return false;
  *end = k + 2;
  return true;
}

bool Suppression::Silences(const char* rule) const {
  if (allRules) return true;
  const size_t index = RuleIndex(rule);
  // Index 0 means no known rule: such a diagnostic is silenced only by a suppression of all rules.
  return index != 0 && rules.test(index);
}

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether the comment's text, in any case and without its blanks, starts
// with "kqscheck" and then ":" or "ignore": what a suppression mistyped
// still reads as.
bool NamesKqscheck(const char16_t* s, size_t i, size_t n) {
  constexpr std::u16string_view kName = u"kqscheck";
  size_t k = i, matched = 0;
  // Gives the next character in lower case, blanks skipped, or NUL at the end of the line or text,
  // which matches nothing below.
  auto next = [&]() -> char16_t {
    while (k < n && (s[k] == u' ' || s[k] == u'\t')) ++k;
    return k < n && s[k] != u'\n' ? Lower(s[k++]) : u'\0';
  };
  for (; matched < kName.size(); ++matched) {
    if (next() != kName[matched]) return false;
  }
  const char16_t c = next();
  // One character decides: "-" and "_" count too, and "i" is enough without the rest of the word.
  return c == u':' || c == u'-' || c == u'i' || c == u'_';
}

// Reads "[id, id]" at s[k, n): the rules into *rules. False for a list not
// closed on its line, an empty one, or an id of no rule (*bad then).
bool ReadRuleList(const char16_t* s, size_t* k, size_t n, std::bitset<kRuleCount>* rules, std::u16string_view* bad) {
  size_t i = *k + 1;
  bool any = false;
  while (true) {
    i = SkipBlanksOnLine(s, i, n);
    size_t start = i;
    // Takes in capitals, digits and "_" so that a misspelt id such as "No_Begin" is cut out whole
    // for *bad.
    while (i < n && ((s[i] >= u'a' && s[i] <= u'z') || s[i] == u'-' || (s[i] >= u'A' && s[i] <= u'Z') ||
                     (s[i] >= u'0' && s[i] <= u'9') || s[i] == u'_'))
      ++i;
    // Reached for "[]" and for a comma with no id after it; *bad stays unset then.
    if (i == start) return false;
    std::string id(s + start, s + i);
    const Rule* rule = FindRule(id);
    if (!rule) {
      *bad = std::u16string_view(s + start, i - start);
      return false;
    }
    rules->set(static_cast<size_t>(rule - kAllRules));
    any = true;
    i = SkipBlanksOnLine(s, i, n);
    if (i < n && s[i] == u',') {
      ++i;
      continue;
    }
    if (i < n && s[i] == u']') break;
    return false;
  }
  *k = i + 1;
  return any;
}

}  // namespace

bool IsLineCommentSuppression(const char16_t* s, size_t i, size_t n) {
  return i + 2 <= n && s[i] == u'/' && s[i + 1] == u'/' && MayNameKqscheck(s, i, n) && NamesKqscheck(s, i + 2, n);
}

SuppressionComment ReadSuppressionComment(const char16_t* s, size_t i, size_t n) {
  SuppressionComment read;
  if (i + 2 > n || s[i] != u'/' || s[i + 1] != u'*' || !MayNameKqscheck(s, i, n) || !NamesKqscheck(s, i + 2, n)) {
    return read;
  }
  // From here on each early return hands back kMistyped; only a comment read through to its
  // closing mark replaces it.
  read.kind = SuppressionComment::kMistyped;
  // The words as written: "kqscheck:", a blank or more, "ignore" or
  // "ignore-file", a rule list or none, blanks, "*/".
  constexpr std::u16string_view kHead = u"kqscheck:";
  size_t k = SkipBlanksOnLine(s, i + 2, n);
  if (n - k < kHead.size() || std::u16string_view(s + k, kHead.size()) != kHead) return read;
  k += kHead.size();
  const size_t blank = k;
  k = SkipBlanksOnLine(s, k, n);
  // The blank is required: "kqscheck:ignore" is mistyped.
  if (k == blank) return read;
  constexpr std::u16string_view kIgnore = u"ignore", kFile = u"-file";
  if (n - k < kIgnore.size() || std::u16string_view(s + k, kIgnore.size()) != kIgnore) return read;
  k += kIgnore.size();
  bool wholeFile = false;
  if (n - k >= kFile.size() && std::u16string_view(s + k, kFile.size()) == kFile) {
    wholeFile = true;
    k += kFile.size();
  }
  Suppression suppression;
  // The list must follow directly. In "ignore [id]" the blank is skipped below, the "[" is not the
  // closing mark, and the comment counts as mistyped.
  if (k < n && s[k] == u'[') {
    suppression.allRules = false;
    // Rules set before a bad id are dropped with the local suppression.
    if (!ReadRuleList(s, &k, n, &suppression.rules, &read.badId)) return read;
  }
  k = SkipBlanksOnLine(s, k, n);
  if (k + 2 > n || s[k] != u'*' || s[k + 1] != u'/') return read;
  read.kind = wholeFile ? SuppressionComment::kFile : SuppressionComment::kLine;
  read.suppression = suppression;
  read.suppression.offset = static_cast<uint32_t>(i);
  read.end = k + 2;
  return read;
}

bool OnlyCommentsAfter(const char16_t* s, size_t i, size_t n) {
  while (true) {
    i = SkipBlanksOnLine(s, i, n);
    if (i >= n || s[i] == u'\n' || s[i] == u'\r') return true;
    if (i + 1 >= n || s[i] != u'/' || s[i + 1] != u'*') return false;
    // A comment, nested ones in it, closed on this line.
    int depth = 0;
    for (; i + 1 < n && s[i] != u'\n'; ++i) {
      if (s[i] == u'/' && s[i + 1] == u'*') {
        ++depth, ++i;
      } else if (s[i] == u'*' && s[i + 1] == u'/') {
        ++i;
        if (--depth == 0) break;
      }
    }
    if (depth != 0) return true;  // it runs on past the line: nothing else stands on it
    // i stood on the closing "/"; the search goes on behind it.
    ++i;
  }
}

size_t FindSuppression(const ScannedFile& file, uint32_t line, const char* rule) {
  const std::vector<Suppression>& all = file.suppressions;
  // The binary search needs the suppressions sorted by line. Lines count from 0 here, so callers
  // pass a diagnostic's line less one. Several suppressions may share a line; the first that
  // covers the rule wins, and line ones come before whole-file ones.
  auto found =
      std::lower_bound(all.begin(), all.end(), line, [](const Suppression& s, uint32_t l) { return s.line < l; });
  for (; found != all.end() && found->line == line; ++found) {
    if (found->Silences(rule)) return static_cast<size_t>(found - all.begin());
  }
  for (size_t k = 0; k < file.fileSuppressions.size(); ++k) {
    if (file.fileSuppressions[k].Silences(rule)) return all.size() + k;
  }
  return kNoSuppression;
}

// silenced holds indexes as FindSuppression returns them. The structural faults must have their
// lines already, since the matching goes by line.
void ApplySuppressions(ScannedFile& file, std::u16string_view code, const std::vector<uint32_t>& silenced,
                       bool reportUnused) {
  const std::vector<Suppression>& all = file.suppressions;
  const size_t count = all.size() + file.fileSuppressions.size();
  if (count == 0) return;
  std::vector<bool> used(count, false);
  for (uint32_t k : silenced) used[k] = true;
  std::deque<StructuralFault>& faults = file.structural;
  faults.erase(std::remove_if(faults.begin(), faults.end(),
                              [&](const StructuralFault& fault) {
                                const size_t k = FindSuppression(file, fault.line - 1,
                                                                 kAllMessages[static_cast<size_t>(fault.message)].rule);
                                if (k == kNoSuppression) return false;
                                used[k] = true;
                                return true;
                              }),
               faults.end());
  if (!reportUnused) return;
  bool added = false;
  for (size_t k = 0; k < count; ++k) {
    if (used[k]) continue;
    StructuralFault fault;
    // With three line suppressions, k = 4 is fileSuppressions[1].
    fault.offset = k < all.size() ? all[k].offset : file.fileSuppressions[k - all.size()].offset;
    fault.message = kMsgUnusedIgnore.id;
    // Appended after the removal above, so no ignore comment silences these.
    faults.push_back(fault);
    added = true;
  }
  // The new faults have only an offset and a message, so the list is placed once more.
  if (added) PlaceFaults(file, code);
}

}  // namespace kqscli
