// The glob matcher on a table of patterns and paths, its refusals, and
// shapes that would take exponential time in a backtracking matcher.
#include <gtest/gtest.h>

#include <string>

#include "workspace/Glob.h"

namespace {

using kqscli::CGlob;

struct Case {
  const char* pattern;
  const char* path;
  bool matches;
};

const Case kCases[] = {
    {"a.kqs", "a.kqs", true},
    {"a.kqs", "b/a.kqs", false},
    {"*.kqs", "a.kqs", true},
    {"*.kqs", ".kqs", true},
    {"*.kqs", "b/a.kqs", false},  // a star stays inside its segment
    {"*.kqs", "a.kqsx", false},
    {"b/*", "b/a.kqs", true},
    {"b/*", "b/c/a.kqs", false},
    {"**/a.kqs", "a.kqs", true},  // no folder at all
    {"**/a.kqs", "b/a.kqs", true},
    {"**/a.kqs", "b/c/a.kqs", true},
    {"**/a.kqs", "ba.kqs", false},
    {"b/**", "b/a.kqs", true},
    {"b/**", "b/c/d/a.kqs", true},
    {"b/**", "b", false},
    {"b/**", "bc/a.kqs", false},
    {"b/**/a.kqs", "b/a.kqs", true},
    {"b/**/a.kqs", "b/x/y/a.kqs", true},
    {"b/**/a.kqs", "b/xa.kqs", false},
    {"b**", "bc/d", true},  // not a whole segment: any run, '/' included
    {"?.kqs", "a.kqs", true},
    {"?.kqs", "ab.kqs", false},
    {"a?b", "a/b", false},
    {"?.kqs", "表.kqs", true},  // one character, not one byte
    {"[ab].kqs", "b.kqs", true},
    {"[ab].kqs", "c.kqs", false},
    {"[a-c].kqs", "b.kqs", true},
    {"[!a-c].kqs", "b.kqs", false},
    {"[^a-c].kqs", "d.kqs", true},
    {"[!a]", "/", false},  // a set never holds '/'
    {"[]]", "]", true},
    {"[a-]", "-", true},
    {"[一-龥].kqs", "表.kqs", true},
    {"\\*.kqs", "*.kqs", true},
    {"\\*.kqs", "a.kqs", false},
    {"", "", true},
    {"", "a", false},
    {"a*", "a\xff", true},  // a byte that is not UTF-8 is one character
    {"legacy/**", "legacy/老/a.kqs", true},
};

TEST(GlobTest, MatchesTheTableOfCases) {
  for (const Case& c : kCases) {
    CGlob glob;
    std::string why;
    ASSERT_TRUE(glob.Compile(c.pattern, &why)) << c.pattern << ": " << why;
    EXPECT_EQ(glob.Matches(c.path), c.matches) << c.pattern << " on " << c.path;
  }
}

TEST(GlobTest, RefusesPatternsItCannotRead) {
  const struct {
    std::string pattern;
    const char* why;
  } kRefused[] = {
      {"a[bc", "a \"[\" is not closed"},
      {"[", "a \"[\" is not closed"},
      {"a\\", "it ends in a \"\\\""},
      {std::string(CGlob::kMaxLength + 1, 'a'), "longer than 4096 bytes"},
  };
  for (const auto& c : kRefused) {
    CGlob glob;
    std::string why;
    EXPECT_FALSE(glob.Compile(c.pattern, &why)) << c.pattern;
    EXPECT_EQ(why, c.why);
  }
}

// "*a*a*a...b" on "aaaa...": a matcher that backtracks tries every way of
// splitting the text among the stars. Stepping a set of positions reads
// each character once; this returns at once whatever the sizes.
TEST(GlobTest, StarsOnALongPathTakeOnePass) {
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "**a";
  pattern += "b";
  const std::string path(20000, 'a');
  CGlob glob;
  std::string why;
  ASSERT_TRUE(glob.Compile(pattern, &why));
  EXPECT_FALSE(glob.Matches(path));
  EXPECT_TRUE(glob.Matches(path + "b"));
}

}  // namespace
