// The baseline file: the keys it is made of, how it is read back, its
// faults, and entries counted.
#include <gtest/gtest.h>

#include <string>

#include "cli/Baseline.h"

namespace {

using kqscli::CBaseline;

// Builds a key by the same two calls for every test, from an empty string because
// AppendBaselineKey adds to what is there.
std::string Key(const char* path, const char16_t* message, std::u16string_view text) {
  std::string key;
  kqscli::AppendBaselineKey(key, path, message, kqscli::BaselineText(text));
  return key;
}

TEST(BaselineTest, KeysIgnoreRunsOfBlanksAndEscapeTheSeparators) {
  // Blanks at both ends go, and a run inside, here with a line end in it, becomes one space.
  EXPECT_EQ(Key("a.kqs", u"消息", u"  round(-1) \n   x.a;\t"), "a.kqs\t消息\tround(-1) x.a;");
  EXPECT_EQ(Key("a\tb\\c.kqs", u"m\r\n", u"\"\\\""), "a\\tb\\\\c.kqs\tm\\r\\n\t\"\\\\\"");
  // A path need not be UTF-8: its bytes go as they are.
  EXPECT_EQ(Key("bad\xff.kqs", u"m", u"x"), "bad\xff.kqs\tm\tx");
}

TEST(BaselineTest, LongTextsAreCutWithAHashOfTheWhole) {
  // One unit short of the limit, so adding "b" reaches it exactly and "bc" passes it by one.
  const std::u16string head(kqscli::kBaselineTextLimit - 1, u'a');
  const std::string kept = CString(std::u16string_view(head)).ToUtf8();
  EXPECT_EQ(kqscli::BaselineText(head + u"b"), kept + "b") << "at the limit: whole";
  const std::string cut = kqscli::BaselineText(head + u"bc");
  // The "b", three bytes of UTF-8 for the ellipsis, and sixteen characters of hash.
  ASSERT_EQ(cut.size(), kept.size() + 1 + 3 + 16);
  EXPECT_EQ(cut.substr(0, kept.size() + 4), kept + "b\xE2\x80\xA6");
  EXPECT_NE(kqscli::BaselineText(head + u"bd"), cut) << "the hash tells texts apart past the cut";
  // Blanks are folded before the hash is taken, or these two would differ.
  EXPECT_EQ(kqscli::BaselineText(head + u"b   c"), kqscli::BaselineText(head + u"b c"));
  // A character beyond the BMP at the limit is not cut in two.
  EXPECT_EQ(kqscli::BaselineText(head + u"\U0001D11Ex").substr(0, kept.size() + 3), kept + "\xE2\x80\xA6");
}

TEST(BaselineTest, EntriesAreCountedAndReadWhateverTheLineEnds) {
  CBaseline baseline;
  int line = 0;
  CString fault;
  const std::string key = Key("a\tb.kqs", u"m", u"round(-1)");
  // The bytes mix CRLF, an empty line, a lone LF and a last line without an end; three entries
  // must come out.
  ASSERT_TRUE(
      baseline.Read("kqscheck baseline 1\r\n" + key + "\r\n\r\n" + key + "\n" + Key("a", u"n", u"x"), &line, &fault))
      << fault.ToUtf8();
  // Each call that succeeds uses up one entry, so the order and number of these calls matter.
  EXPECT_TRUE(baseline.Covers(key));
  EXPECT_TRUE(baseline.Covers(key));
  EXPECT_FALSE(baseline.Covers(key)) << "two entries cover two diagnostics, not three";
  EXPECT_TRUE(baseline.Covers("a\tn\tx"));
  EXPECT_FALSE(baseline.Covers("a\tn\ty"));
  // Two for the repeated key and one for the other; the refused calls don't count.
  EXPECT_EQ(baseline.Covered(), 3);
}

TEST(BaselineTest, FaultsOfTheFile) {
  struct Case {
    std::string bytes;
    int line;
    const char* fault;
  };
  const Case cases[] = {
      {"", 1, "not a kqscheck baseline: its first line must be \"kqscheck baseline 1\""},
      {"kqscheck baseline 2\n", 1, "not a kqscheck baseline: its first line must be \"kqscheck baseline 1\""},
      {"kqscheck baseline 1\na\tb\tc\na\tb\n", 3,
       "an entry needs three fields separated by tabs: path, message and text"},
      {"kqscheck baseline 1\na\tb\tc\td\n", 2, "an entry needs three fields separated by tabs: path, message and text"},
      {"kqscheck baseline 1\na\\x\tb\tc\n", 2, "unknown escape \"\\x\" (\\\\, \\t, \\n or \\r)"},
      {"kqscheck baseline 1\na\tb\tc\\", 2, "unknown escape \"\\\" (\\\\, \\t, \\n or \\r)"},
  };
  for (const Case& c : cases) {
    CBaseline baseline;
    int line = 0;
    CString fault;
    EXPECT_FALSE(baseline.Read(c.bytes, &line, &fault)) << c.bytes;
    EXPECT_EQ(line, c.line) << c.bytes;
    EXPECT_EQ(fault.ToUtf8(), c.fault) << c.bytes;
  }
}

}  // namespace
