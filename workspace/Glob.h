// Glob patterns over '/'-separated relative paths, as in kqscheck.toml and
// .gitignore files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kqscli {

// A compiled pattern:
//   *       any run of characters without '/'
//   **      as a whole segment ("**/a", "a/**/b", "a/**"): any number of
//           folders; elsewhere any run of characters, '/' included
//   ?       one character other than '/'
//   [...]   one character of a set: "[abc]", "[a-z]", "[!a-z]" or "[^a-z]";
//           a ']' first in the set stands for itself
//   \c      the character c itself
// Characters are Unicode code points of the UTF-8 text (a byte that is not
// valid UTF-8 counts as one character). A match is tried by stepping a set
// of pattern positions over the path once: the time is the path's length
// times the pattern's, whatever the two hold.
class CGlob {
 public:
  // False, with *why set, for a pattern that cannot be read (an unclosed
  // "[", a trailing "\", one longer than kMaxLength).
  bool Compile(std::string_view pattern, std::string* why);
  // Whether the whole path matches.
  bool Matches(std::string_view path) const;

  static constexpr size_t kMaxLength = 4096;

 private:
  enum class Kind : unsigned char { kChar, kOne, kSet, kStar, kAnyRun, kFork };
  struct Token {
    Kind kind;
    bool negated = false;  // a kSet of "[!...]"
    char32_t ch = 0;       // a kChar
    size_t skip = 0;       // a kFork: goes on at the next token or this many ahead
    size_t setBegin = 0;   // a kSet's ranges in m_ranges
    size_t setEnd = 0;
  };
  bool InSet(const Token& token, char32_t ch) const;
  void Close(std::vector<char>& states) const;

  std::vector<Token> m_tokens;
  std::vector<char32_t> m_ranges;  // pairs: first, last
};

// The next character of UTF-8 text at *pos, which it moves past it; a byte
// that does not start a valid sequence is one character of its own value.
char32_t NextChar(std::string_view text, size_t* pos);

}  // namespace kqscli
