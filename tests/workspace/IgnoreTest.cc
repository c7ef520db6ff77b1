// The rules of a .gitignore file on a table of paths: anchoring, folders
// only, taking back, escapes and blanks.
#include <gtest/gtest.h>

#include <string>

#include "workspace/Ignore.h"

namespace {

using kqscli::CIgnoreRules;
using kqscli::IgnoreVerdict;

const IgnoreVerdict kNone = IgnoreVerdict::kNone;
const IgnoreVerdict kIgnored = IgnoreVerdict::kIgnored;
const IgnoreVerdict kKept = IgnoreVerdict::kKept;

struct Case {
  const char* rules;
  const char* relative;  // from the .gitignore's folder
  bool isDir;
  IgnoreVerdict verdict;
};

const Case kCases[] = {
    {"*.out\n", "a.out", false, kIgnored},
    {"*.out\n", "sub/deep/a.out", false, kIgnored},  // no '/': a name at any depth
    {"/top.kqs\n", "top.kqs", false, kIgnored},
    {"/top.kqs\n", "sub/top.kqs", false, kNone},   // a leading '/' anchors
    {"sub/a.kqs\n", "x/sub/a.kqs", false, kNone},  // so does one inside
    {"gen/\n", "gen", true, kIgnored},
    {"gen/\n", "gen", false, kNone},  // a trailing '/': folders only
    {"gen/\n", "x/gen", true, kIgnored},
    {"**/tmp/*.kqs\n", "a/b/tmp/c.kqs", false, kIgnored},
    {"*.kqs\n!keep.kqs\n", "keep.kqs", false, kKept},  // the last rule that matches decides
    {"!keep.kqs\n*.kqs\n", "keep.kqs", false, kIgnored},
    {"# a comment\n\n", "# a comment", false, kNone},
    {"\\#hash.kqs\n", "#hash.kqs", false, kIgnored},
    {"\\!bang.kqs\n", "!bang.kqs", false, kIgnored},
    {"a.kqs   \n", "a.kqs", false, kIgnored},   // trailing blanks go
    {"a.kqs\\ \n", "a.kqs ", false, kIgnored},  // unless escaped
    {"a.kqs\r\nb.kqs\r\n", "b.kqs", false, kIgnored},
    {"[a\nb.kqs\n", "b.kqs", false, kIgnored},  // a pattern that cannot be read is passed over
    {"/\n!\n", "a", false, kNone},
    {"./sub/*.kqs\n", "sub/a.kqs", false, kIgnored},  // "./": the file's folder
    {"./sub/*.kqs\n", "x/sub/a.kqs", false, kNone},
    {"gen/**\n", "gen", true, kIgnored},              // the folder left out whole
    {"gen/**\n!gen/keep.kqs\n", "gen", true, kNone},  // unless something in it may be taken back
    {"gen/**\n!gen/keep.kqs\n", "gen/keep.kqs", false, kKept},
    {"!x.kqs\ngen/**\n", "gen", true, kIgnored},  // a '!' before it takes nothing back
};

TEST(IgnoreTest, TableOfRules) {
  for (const Case& c : kCases) {
    CIgnoreRules rules;
    rules.Parse(c.rules);
    const std::string relative = c.relative;
    const std::string name = relative.substr(relative.rfind('/') == std::string::npos ? 0 : relative.rfind('/') + 1);
    EXPECT_EQ(rules.Match(relative, name, c.isDir), c.verdict) << c.rules << " on " << c.relative;
  }
}

// One pattern at a time, as the exclude list of a settings file gives
// them: a pattern that cannot be read is refused, and the rule that decided
// is told.
TEST(IgnoreTest, AddsPatternsAndTellsWhichDecided) {
  CIgnoreRules rules;
  std::string why;
  EXPECT_FALSE(rules.Add("a[b", &why));
  EXPECT_EQ(why, "a \"[\" is not closed");
  ASSERT_TRUE(rules.Add("*.kqs", &why));
  ASSERT_TRUE(rules.Add("!keep.kqs", &why));
  ASSERT_EQ(rules.Size(), 2u);
  EXPECT_EQ(rules.Pattern(1), "!keep.kqs");
  size_t rule = 99;
  EXPECT_EQ(rules.Match("sub/keep.kqs", "keep.kqs", false, &rule), kKept);
  EXPECT_EQ(rule, 1u);
  EXPECT_EQ(rules.Match("sub/a.kqs", "a.kqs", false, &rule), kIgnored);
  EXPECT_EQ(rule, 0u);
  rule = 99;
  EXPECT_EQ(rules.Match("a.txt", "a.txt", false, &rule), kNone);
  EXPECT_EQ(rule, 99u);
}

}  // namespace
