// CString: trimming by the fixed White_Space table, clamped parts, replacement,
// locale-free formatting, UTF-8 conversion, copy independence and hashing.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/CString.h"

namespace {

// Every Unicode White_Space character.
const char16_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

TEST(CStringTest, TrimRemovesEveryWhiteSpaceCharacterAtBothEnds) {
  for (char16_t space : kWhiteSpace) {
    SCOPED_TRACE(static_cast<int>(space));
    std::u16string padded = std::u16string(2, space) + u"a" + space + u"b" + space;
    CString text(padded);
    EXPECT_EQ(CString(text).Trim(), CString(std::u16string(u"a") + space + u"b"));
    EXPECT_EQ(CString(text).TrimLeft(), CString(std::u16string(u"a") + space + u"b" + space));
    EXPECT_EQ(CString(text).TrimRight(), CString(std::u16string(2, space) + u"a" + space + u"b"));
  }
}

TEST(CStringTest, TrimKeepsCharactersOutsideWhiteSpace) {
  // Zero width space, byte order mark, Mongolian vowel separator, NUL.
  for (char16_t kept : {char16_t(0x200B), char16_t(0xFEFF), char16_t(0x180E), char16_t(0x0000), char16_t(0x1C)}) {
    SCOPED_TRACE(static_cast<int>(kept));
    std::u16string text = std::u16string(1, kept) + u" x " + kept;
    EXPECT_EQ(CString(text).Trim().View(), text);
  }
  EXPECT_TRUE(CString(u" \t\u3000\r\n").Trim().IsEmpty());
  EXPECT_TRUE(CString().Trim().IsEmpty());
}

TEST(CStringTest, TrimOfASharedBufferLeavesTheOtherCopy) {
  CString original(u"  text  ");
  CString copy(original);
  copy.Trim();
  EXPECT_EQ(copy, u"text");
  EXPECT_EQ(original, u"  text  ");
}

TEST(CStringTest, FindAnswersTheFirstIndexFromStartOrMinusOne) {
  CString text(u"a^b^^c");
  EXPECT_EQ(text.Find(u'^'), 1);
  EXPECT_EQ(text.Find(u'^', 2), 3);
  EXPECT_EQ(text.Find(u'^', -5), 1);
  EXPECT_EQ(text.Find(u'^', 6), -1);
  EXPECT_EQ(text.Find(u'^', 1000), -1);
  EXPECT_EQ(text.Find(u"^^"), 3);
  EXPECT_EQ(text.Find(u"^^", 4), -1);
  EXPECT_EQ(text.Find(u"x"), -1);
  EXPECT_EQ(text.Find(u""), 0);
  EXPECT_EQ(text.Find(u"", 6), 6);
  EXPECT_EQ(text.Find(u"", 7), -1);
  EXPECT_EQ(CString().Find(u'a'), -1);
}

struct PartCase {
  int start, count;
  const char16_t *left, *right, *midFrom, *mid;
};

TEST(CStringTest, PartsClampCountsAndIndexes) {
  const CString text(u"abcdef");
  // Left(count), Right(count), Mid(start), Mid(start, count).
  const PartCase cases[] = {
      {0, 0, u"", u"", u"abcdef", u""},
      {2, 3, u"abc", u"def", u"cdef", u"cde"},
      {-3, -1, u"", u"", u"abcdef", u""},
      {4, 10, u"abcdef", u"abcdef", u"ef", u"ef"},
      {6, 1, u"a", u"f", u"", u""},
      {9, 6, u"abcdef", u"abcdef", u"", u""},
      {-2, 3, u"abc", u"def", u"abcdef", u"abc"},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count);
    EXPECT_EQ(text.Left(c.count), c.left);
    EXPECT_EQ(text.Right(c.count), c.right);
    EXPECT_EQ(text.Mid(c.start), c.midFrom);
    EXPECT_EQ(text.Mid(c.start, c.count), c.mid);
    // A part is NUL-terminated on its own.
    CString part = text.Mid(c.start, c.count);
    EXPECT_EQ(part.GetString()[part.GetLength()], u'\0');
  }
}

struct ReplaceCase {
  const char16_t *text, *from, *to, *expected;
  int count;
};

TEST(CStringTest, ReplaceCountsNonOverlappingOccurrencesLeftToRight) {
  const ReplaceCase cases[] = {
      {u"---", u"--", u"==", u"==-", 1},   {u"----", u"--", u"=", u"==", 2},
      {u"aaa", u"a", u"aa", u"aaaaaa", 3},  // the replacement is not searched again
      {u"a<>b<>", u"<>", u"", u"ab", 2},   {u"abc", u"x", u"y", u"abc", 0},
      {u"abc", u"", u"y", u"abc", 0},      {u"", u"a", u"b", u"", 0},
  };
  for (const ReplaceCase& c : cases) {
    CString text(c.text);
    EXPECT_EQ(text.Replace(c.from, c.to), c.count) << CString(c.text).ToUtf8();
    EXPECT_EQ(text, c.expected);
  }
  CString chars(u"a^b^c");
  CString copy(chars);
  EXPECT_EQ(chars.Replace(u'^', u'\u00B2'), 2);
  EXPECT_EQ(chars, u"a\u00B2b\u00B2c");
  EXPECT_EQ(copy, u"a^b^c");
  EXPECT_EQ(chars.Remove(u'\u00B2'), 2);
  EXPECT_EQ(chars, u"abc");
}

// A locale whose decimal separator is not ".", when the machine has one.
class NonCLocale {
 public:
  NonCLocale() {
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "zh_CN.UTF-8", "de_DE", "German"}) {
      if (std::setlocale(LC_ALL, name)) {
        m_bSet = true;
        break;
      }
    }
  }
  ~NonCLocale() { std::setlocale(LC_ALL, "C"); }
  bool IsSet() const noexcept { return m_bSet; }

 private:
  bool m_bSet = false;
};

TEST(CStringTest, FormatIsLocaleFree) {
  NonCLocale locale;
  if (!locale.IsSet()) std::printf("(no non-C locale installed; formatting checked in the C locale)\n");
  EXPECT_EQ(CString::Formatted(u"函数[%s]参数[%d]错误", CString(u"ABS"), 2), u"函数[ABS]参数[2]错误");
  EXPECT_EQ(CString::Formatted(u"%d|%d|%d", 0, -17, 2147483647), u"0|-17|2147483647");
  EXPECT_EQ(CString::Formatted(u"%d", -2147483647 - 1), u"-2147483648");
  EXPECT_EQ(CString::Formatted(u"%c%c", u'中', 'A'), u"中A");
  EXPECT_EQ(CString::Formatted(u"%.2f|%.2f|%.0f|%.3f", 3.14159, -0.005, 2.5, 1e6), u"3.14|-0.01|2|1000000.000");
  EXPECT_EQ(CString::Formatted(u"%.2f", 1234567.891), u"1234567.89");
  EXPECT_EQ(CString::Formatted(u"100%% %s", u"done"), u"100% done");
  // A missing argument formats as nothing; an unknown conversion stays.
  EXPECT_EQ(CString::Formatted(u"[%s][%d]", u"only"), u"[only][]");
  EXPECT_EQ(CString::Formatted(u"%x %", 1), u"%x %");
}

// A buffer shared by strings of several threads is freed once, by the last
// holder, whichever thread that is; copies made meanwhile are unharmed, and
// a copy changed in one thread leaves the others as they were.
TEST(CStringTest, SharedBufferAcrossThreads) {
  const CString shared(u"共享的缓冲区 shared buffer");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 2000; ++i) {
        CString copy = shared;
        if (i % 3 == t % 3) copy.SetAt(0, u'x');
        CString again = copy;
      }
    });
  }
  // Two holders of one buffer, each dropped by its own thread at once.
  for (int i = 0; i < 200; ++i) {
    auto* first = new CString(u"last holder frees");
    auto* second = new CString(*first);
    std::thread a([first] { delete first; });
    std::thread b([second] { delete second; });
    a.join();
    b.join();
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared, u"共享的缓冲区 shared buffer");
}

// The hash reads every unit: a text of any length and the same text with
// one unit changed hash apart, and so do a text and its prefixes.
TEST(CStringTest, HashTellsEveryUnit) {
  const std::u16string base = u"abcdefghij计算klmn";
  for (size_t length = 0; length <= base.size(); ++length) {
    const CString text(std::u16string_view(base).substr(0, length));
    EXPECT_EQ(text.Hash(), CString(std::u16string(text.View())).Hash());
    for (size_t at = 0; at < length; ++at) {
      std::u16string changed(text.View());
      changed[at] = static_cast<char16_t>(changed[at] + 1);
      EXPECT_NE(text.Hash(), CString(changed).Hash()) << "length " << length << ", unit " << at;
    }
    if (length > 0) {
      EXPECT_NE(text.Hash(), CString(text.View().substr(0, length - 1)).Hash());
    }
  }
}

// Formatting in place: before, after or instead of the contents, with
// arguments that view the string's own buffer, a shared buffer that must
// stay as it was, and results past the short stack buffer.
TEST(CStringTest, FormatsInPlace) {
  CString text(u"参数错误");
  const CString shared = text;
  text.PrependFormat(u"函数[%s]参数[%d]:", u"ABS", 2);
  EXPECT_EQ(text, u"函数[ABS]参数[2]:参数错误");
  EXPECT_EQ(shared, u"参数错误");
  text.AppendFormat(u"(%s)", text.View().substr(0, 2));
  EXPECT_EQ(text, u"函数[ABS]参数[2]:参数错误(函数)");
  text.Format(u"<%s>", text.View().substr(3, 3));
  EXPECT_EQ(text, u"<ABS>");
  text.Format(u"%s", u"");
  EXPECT_TRUE(text.IsEmpty());
  text.PrependFormat(u"%d", 7);
  EXPECT_EQ(text, u"7");

  const std::u16string longText(300, u'x');
  const std::u16string_view longArg = longText;
  text.Format(u"[%s]%d", longArg, 12345678901LL);
  EXPECT_EQ(text, u"[" + longText + u"]12345678901");
  text.PrependFormat(u"%s", longArg);
  EXPECT_EQ(text, longText + u"[" + longText + u"]12345678901");
  text = CString(longArg);
  text.AppendFormat(u"%s|%s", text, text);
  EXPECT_EQ(text, longText + longText + u"|" + longText);
}

TEST(CStringTest, Utf8RoundTripsWellFormedText) {
  const std::string utf8 = "KQS 函数 \xF0\x9F\x98\x80 é";
  CString text = CString::FromUtf8(utf8);
  EXPECT_EQ(text, u"KQS 函数 \U0001F600 é");
  EXPECT_EQ(text.GetLength(), 11);
  EXPECT_EQ(text.ToUtf8(), utf8);
}

TEST(CStringTest, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string bytes;
    const char16_t* expected;
  } cases[] = {
      {"a\x80z", u"a\uFFFDz"},                            // lone continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(CString::FromUtf8(c.bytes), c.expected) << testing::PrintToString(c.bytes);
  // Truncated at the end: the readable text before it stays.
  CString truncated = CString::FromUtf8("ok\xE6\xB1");
  EXPECT_TRUE(truncated.StartsWith(u"ok\uFFFD"));
  EXPECT_EQ(truncated.Find(u'\u6C49'), -1);
  // Unpaired surrogates are written out as U+FFFD.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00, 0};
  EXPECT_EQ(CString(lone).ToUtf8(), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(CStringTest, CopiesAreIndependent) {
  const CString original(u"shared text");
  CString a(original), b(original), c(original), d(original), e;
  e = original;
  a += u"!";
  b.SetAt(0, u'S');
  c.Replace(u"text", u"words");
  d.Remove(u' ');
  e.Empty();
  CString f(original), g(original);
  f.SetText(u"set");
  char16_t* written = g.Overwrite(4);
  std::copy_n(u"over", 4, written);
  EXPECT_EQ(f, u"set");
  EXPECT_EQ(g, u"over");
  EXPECT_EQ(original, u"shared text");
  EXPECT_EQ(a, u"shared text!");
  EXPECT_EQ(b, u"Shared text");
  EXPECT_EQ(c, u"shared words");
  EXPECT_EQ(d, u"sharedtext");
  EXPECT_TRUE(e.IsEmpty());
  CString self(u"ab");
  self += self;
  self += self.GetString();
  EXPECT_EQ(self, u"abababab");
}

// A scratch string serves text after text in one buffer while it is its
// own and large enough, whether the text is set or written into it; shared,
// its buffer stays with the other holder.
TEST(CStringTest, ScratchTextsKeepTheirBuffer) {
  CString scratch(u"the first statement");
  const char16_t* buffer = scratch.GetString();
  for (const char16_t* text : {u"x.a", u"y.b + 1", u"the first statement", u"a"}) {
    scratch.SetText(text);
    EXPECT_EQ(scratch, text);
    EXPECT_EQ(scratch.GetString(), buffer);
  }
  std::copy_n(u"x.b", 3, scratch.Overwrite(3));
  EXPECT_EQ(scratch, u"x.b");
  EXPECT_EQ(scratch.GetString(), buffer);
  const CString other(scratch);
  scratch.SetText(u"z");
  EXPECT_EQ(other, u"x.b");
  EXPECT_EQ(scratch, u"z");
  scratch.SetText(u"a text longer than any buffer it had");
  EXPECT_EQ(scratch, u"a text longer than any buffer it had");
  EXPECT_EQ(scratch.Overwrite(0), nullptr);
  EXPECT_TRUE(scratch.IsEmpty());
}

TEST(CStringTest, KeysAnUnorderedMapByExactText) {
  std::unordered_map<CString, int> map;
  map[CString(u"maridon.rcp.actions.addFolderAction")] = 1;
  map[CString(u"maridon.rcp.actions.AddFolderAction")] = 2;
  // Equal texts from separate buffers are one key.
  CString built(u"maridon.rcp.actions.");
  built += u"addFolderAction";
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(built), 1);
  EXPECT_EQ(std::hash<CString>()(built), std::hash<CString>()(CString(u"maridon.rcp.actions.addFolderAction")));
  EXPECT_EQ(map.count(CString(u"maridon.rcp.actions.addfolderaction")), 0u);
  EXPECT_TRUE(CString(u"B") < CString(u"a"));  // by code unit: capitals first
  EXPECT_EQ(CString(u"a") + u"b" + CString(u"c"), u"abc");
}

}  // namespace
